/*
 * Opens more handles of the main handle's work tree and runs one task per handle, the first on the
 * calling thread and the rest on jthreads. Handles keeps the extra handles it opened and reuses
 * them across calls to take.
 */
#include "handles.hpp"

#include <cstring>
#include <thread>

namespace brisenvolt::repo {

std::optional<git::Repository> open_again(git_repository* repo) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, workdir, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return std::nullopt;
  }
  git::Repository handle(raw);
  const char* other = git_repository_workdir(handle.get());
  // A reopened handle whose work tree path differs is dropped, so that every handle reads the same
  // files.
  if (other == nullptr || std::strcmp(other, workdir) != 0) return std::nullopt;
  return handle;
}

std::vector<git_repository*> Handles::take(std::size_t count) {
  while (!failed_ && extra_.size() + 1 < count) {
    auto handle = open_again(main_);
    if (!handle) {
      failed_ = true;
      break;
    }
    extra_.push_back(std::move(*handle));
  }
  std::vector<git_repository*> out{main_};
  // Once one reopening has failed, take never tries again and hands out the main handle alone.
  if (failed_) return out;
  for (std::size_t i = 0; i + 1 < count; ++i) out.push_back(extra_[i].get());
  return out;
}

void run_each(const std::vector<git_repository*>& handles,
              const std::function<void(std::size_t, git_repository*)>& task) {
  std::vector<std::jthread> workers;
  workers.reserve(handles.size());
  for (std::size_t i = 1; i < handles.size(); ++i) {
    workers.emplace_back([&task, &handles, i] { task(i, handles[i]); });
  }
  if (!handles.empty()) task(0, handles[0]);
}

}  // namespace brisenvolt::repo
