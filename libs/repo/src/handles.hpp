#pragma once
// More handles of one open repository, so that one command can spread its work over threads:
// libgit2 lets each thread use a handle of its own. They live as long as the command's work and
// are never kept between commands. Private to the engine.

#include <git2.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "git.hpp"

namespace brisenvolt::repo {

// Another handle of repo's repository, opened as the same work tree; nullopt when it cannot be
// (no work tree, or one set apart from its git folder).
std::optional<git::Repository> open_again(git_repository* repo);

class Handles {
 public:
  explicit Handles(git_repository* main) : main_(main) {}
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  git_repository* main() const { return main_; }

  // count handles, the main one first; the main one alone when another cannot be opened as the
  // same work tree (a work tree set apart from its git folder, for example).
  std::vector<git_repository*> take(std::size_t count);

 private:
  git_repository* main_;
  std::vector<git::Repository> extra_;
  bool failed_ = false;
};

// Runs task(i, handles[i]) for every handle: the first on the caller's thread, the others on
// threads of their own. Returns when all are done. A task reads libgit2's errors on its own
// thread, so it keeps its result as a value.
void run_each(const std::vector<git_repository*>& handles,
              const std::function<void(std::size_t, git_repository*)>& task);

}  // namespace brisenvolt::repo
