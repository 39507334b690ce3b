#pragma once
// The index's lock file, held while the engine changes the work tree from what the index holds,
// so that no other writer replaces the index meanwhile. Private to the engine.

#include <git2.h>

#include <expected>
#include <string>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Holds "<index>.lock" as git and libgit2 take it (created exclusively) and removes it when
// destroyed. Nothing is ever written to it: the index itself is left as it is.
class IndexLock {
 public:
  // Fails as libgit2's own index writer does when another process holds the lock.
  static std::expected<IndexLock, EngineError> take(git_index* index);

  IndexLock(IndexLock&& other) noexcept;
  IndexLock& operator=(IndexLock&&) = delete;
  IndexLock(const IndexLock&) = delete;
  ~IndexLock();

 private:
  IndexLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

}  // namespace brisenvolt::repo
