#include "index_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brisenvolt::repo {

std::expected<IndexLock, EngineError> IndexLock::take(git_index* index) {
  const char* index_path = git_index_path(index);
  if (index_path == nullptr) {
    return std::unexpected<EngineError>(EngineMessage{"the index has no file to lock"});
  }
  std::string path = std::string(index_path) + ".lock";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // libgit2's words for the same refusal, so the user reads one text whichever side saw it.
    if (errno == EEXIST) {
      return std::unexpected<EngineError>(
          GitError{"the index is locked; this might be due to a concurrent or crashed process",
                   GIT_ERROR_INDEX, GIT_ELOCKED});
    }
    return std::unexpected<EngineError>(os_error(errno));
  }
  return IndexLock(std::move(path), fd);
}

IndexLock::IndexLock(IndexLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

IndexLock::~IndexLock() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

}  // namespace brisenvolt::repo
