#include "git.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "brisenvolt/core/os_error.hpp"
#include "git_rules.hpp"
#include "sparse.hpp"

namespace brisenvolt::repo::git {

void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

GitError last_error(int code) {
  const int number = errno;
  const git_error* e = git_error_last();
  GitError out;
  out.code = code;
  if (e != nullptr && e->klass != GIT_ERROR_NONE) {
    out.message = e->message != nullptr ? e->message : "";
    out.klass = e->klass;
  }
  // Some failures of the operating system reach libgit2 without their text (a full disk on an
  // object write, a lock file that exists): say what happened.
  static constexpr std::string_view kLock = "failed to lock file '";
  if (out.message.empty() && number != 0) {
    out.message = core::os_error(number).message;
  } else if (out.message.starts_with(kLock) && out.message.ends_with(": ")) {
    const auto end = out.message.find('\'', kLock.size());
    const std::string lock = out.message.substr(kLock.size(), end - kLock.size());
    struct stat st;
    out.message += ::lstat(lock.c_str(), &st) == 0
                       ? "File exists: another git process is writing it; if none runs, remove "
                         "the file to continue"
                       : (number != 0 ? core::os_error(number).message : "the lock could not be taken");
  }
  return out;
}

std::unexpected<EngineError> fail(int code) {
  GitError error = last_error(code);
  if (auto clear = unreadable_index(error)) return std::unexpected<EngineError>(std::move(*clear));
  return std::unexpected<EngineError>(std::move(error));
}

std::expected<Repository, EngineError> open_repo(const std::string& path) {
  ensure_init();
  auto not_a_repo = [&] {
    return std::unexpected<EngineError>(RepoError{RepoError::Kind::NotARepo, path});
  };
  if (!passable(path)) return not_a_repo();
  // Opened from the path itself, not from the git folder that discovery finds: a work tree whose
  // ".git" is a file (a separate git folder) is the folder that holds that file, and libgit2
  // knows it only when it follows the file.
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_CROSS_FS, nullptr) != 0) {
    return not_a_repo();
  }
  // An index that cannot be read here fails later, in the call that reads it, with its text.
  (void)read_index_as_git(raw);
  return Repository(raw);
}

std::expected<Repository, EngineError> open_repo_here(const std::string& path) {
  ensure_init();
  if (!passable(path)) {
    return std::unexpected<EngineError>(RepoError{RepoError::Kind::NotARepo, path});
  }
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return std::unexpected<EngineError>(RepoError{RepoError::Kind::NotARepo, path});
  }
  (void)read_index_as_git(raw);
  return Repository(raw);
}

std::string oid_hex(const git_oid& oid) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &oid);
  return std::string(buf, GIT_OID_HEXSZ);
}

}  // namespace brisenvolt::repo::git
