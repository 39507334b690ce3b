/*
 * Guards changes to the repository's index with an index.lock that is created exclusively and
 * marked with this process's id. The lock is released by renaming a finished copy over the index
 * or by removing it. IndexWrite::begin takes the lock, copies the index into the git folder and
 * installs the copy as the libgit2 repository's index, so changes land in the copy. write saves
 * the copy and finish replaces the index with it; an unfinished IndexWrite drops the copy and the
 * lock, leaving the index as it was.
 */
#include "index_lock.hpp"

#include <git2/sys/repository.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "brisenvolt/core/dir.hpp"
#include "brisenvolt/core/files.hpp"
#include "sparse.hpp"

namespace brisenvolt::repo {
namespace {

constexpr std::string_view kOwnPrefix = "brisenvolt-";
constexpr std::string_view kLockMark = "brisenvolt ";

// The id is read as decimal, and an unreadable, non-positive or own id counts as alive. kill with
// signal 0 sends nothing; only ESRCH means no such process, so one of another user (EPERM) stays
// alive.
bool process_gone(std::string_view digits) {
  int pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The lock was left by a run of this program that has ended.
bool stale_lock_of_ours(const std::string& lock_path) {
  // O_NOFOLLOW refuses a lock that is a symbolic link. Only the first 64 bytes are read, and a
  // lock without the mark, such as one git made, is never taken for stale.
  const core::Fd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  char buf[64];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view text(buf, static_cast<std::size_t>(n));
  if (!text.starts_with(kLockMark)) return false;
  text.remove_prefix(kLockMark.size());
  return process_gone(text.substr(0, text.find('\n')));
}

EngineMessage held_elsewhere(const std::string& lock_path) {
  return EngineMessage{"Unable to create '" + lock_path +
                       "': File exists. Another git process seems to be running in this "
                       "repository; wait for it to end and try again. If it still fails, a git "
                       "process may have crashed in this repository earlier: remove the file "
                       "to continue."};
}

}  // namespace

std::string temporary_name() {
  // The atomic counter gives threads of one process distinct names, such as
  // "brisenvolt-1234-0.tmp" and then "brisenvolt-1234-1.tmp". The pid lets remove_leftovers tell a
  // living run's files from a dead one's.
  static std::atomic<unsigned> counter{0};
  return std::string(kOwnPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + ".tmp";
}

void remove_leftovers(const std::string& git_folder) {
  auto dir = core::Dir::open(git_folder);
  if (!dir) return;
  while (const auto e = dir->next()) {
    if (!e->name.starts_with(kOwnPrefix)) continue;
    const std::string_view rest = e->name.substr(kOwnPrefix.size());
    // The id runs from the prefix to the next '-', so "brisenvolt-1234-0.tmp.lock" is removed
    // along with its copy.
    if (process_gone(rest.substr(0, rest.find('-')))) ::unlinkat(dir->fd(), e->name.data(), 0);
  }
  const std::string lock = git_folder + (git_folder.ends_with('/') ? "" : "/") + "index.lock";
  if (stale_lock_of_ours(lock)) ::unlink(lock.c_str());
}

std::expected<IndexLock, EngineError> IndexLock::take(const std::string& index_path,
                                                      std::chrono::milliseconds wait) {
  const std::string lock_path = index_path + ".lock";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // O_EXCL makes creation atomic, so only one process can hold the lock; EEXIST means another
    // lock file is there.
    core::Fd fd(::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) {
      const int raw = fd.get();
      IndexLock lock(index_path, std::move(fd));
      const std::string mark = std::string(kLockMark) + std::to_string(::getpid()) + "\n";
      // Returning here destroys lock, which closes and removes the lock file just created.
      if (auto written = core::write_all(raw, mark); !written) {
        return std::unexpected<EngineError>(written.error());
      }
      return lock;
    }
    if (errno != EEXIST) return std::unexpected<EngineError>(os_error(errno));
    // A lock left by a dead run of this program is removed and retried at once, without waiting.
    if (stale_lock_of_ours(lock_path)) {
      ::unlink(lock_path.c_str());
      continue;
    }
    // The deadline is checked after an attempt, so a zero wait still tries once; otherwise it
    // retries every 20 ms.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected<EngineError>(held_elsewhere(lock_path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

IndexLock::~IndexLock() {
  // A moved-from or already replaced lock holds no descriptor and removes nothing; otherwise the
  // lock is dropped and the index stays untouched.
  if (!fd_) return;
  fd_.reset();
  ::unlink(lock_path_.c_str());
}

std::expected<void, EngineError> IndexLock::replace_index_with(const std::string& replacement) {
  // rename swaps the index in one step, so a reader sees either the old file or the new one. On
  // failure the lock stays held until the destructor removes it.
  if (::rename(replacement.c_str(), index_path_.c_str()) != 0) {
    return std::unexpected<EngineError>(os_error(errno));
  }
  // Emptying fd_ keeps the destructor from unlinking the lock a second time.
  fd_.reset();
  ::unlink(lock_path_.c_str());
  return {};
}

std::expected<IndexWrite, EngineError> IndexWrite::begin(git_repository* repo) {
  const std::string git_folder = git_repository_path(repo);
  remove_leftovers(git_folder);
  const std::string index_path = git_folder + "index";
  auto lock = IndexLock::take(index_path, kIndexLockWait);
  if (!lock) return std::unexpected(lock.error());

  // The copy is taken under the lock, so no other writer replaces the index between copy and
  // finish. Without an index file no copy is made, and libgit2 opens the missing path as an empty
  // index.
  std::string copy = git_folder + temporary_name();
  std::error_code ec;
  if (std::filesystem::exists(index_path, ec)) {
    std::filesystem::copy_file(index_path, copy, ec);
    if (ec) {
      std::filesystem::remove(copy);
      return std::unexpected<EngineError>(os_error(ec.value()));
    }
  }
  git_index* raw = nullptr;
  if (int rc = git_index_open(&raw, copy.c_str()); rc != 0) {
    auto failure = git::fail(rc);
    ::unlink(copy.c_str());
    return failure;
  }
  git::Index index(raw);
  // Installing the copy makes libgit2 calls that use repo's index read and change the copy.
  if (int rc = git_repository_set_index(repo, index.get()); rc != 0) {
    auto failure = git::fail(rc);
    ::unlink(copy.c_str());
    return failure;
  }
  // What git_repository_index does for the index it opens itself: case folding, file modes and
  // links as the repository is configured.
  if (int rc = git_index_set_caps(index.get(), GIT_INDEX_CAPABILITY_FROM_OWNER); rc != 0) {
    auto failure = git::fail(rc);
    // The copy is detached from the repository again before it is removed.
    git_repository_set_index(repo, nullptr);
    ::unlink(copy.c_str());
    return failure;
  }
  IndexWrite write(std::move(*lock), std::move(copy), std::move(index));
  // If the read fails, write's destructor detaches and removes the copy, and the lock it holds is
  // released.
  if (auto read = read_index_as_git(repo); !read) return std::unexpected(read.error());
  return write;
}

IndexWrite::~IndexWrite() {
  if (!index_) return;
  if (git_repository* owner = git_index_owner(index_.get())) git_repository_set_index(owner, nullptr);
  // Only an unfinished write removes the copy and any lock beside it; after finish the copy has
  // become the index.
  if (!finished_) {
    ::unlink(copy_.c_str());
    ::unlink((copy_ + ".lock").c_str());
  }
}

std::expected<void, EngineError> IndexWrite::write() {
  if (int rc = git_index_write(index_.get()); rc != 0) return git::fail(rc);
  written_ = true;
  return {};
}

std::expected<void, EngineError> IndexWrite::finish() {
  // Without an earlier write the copy is saved first; after a failure here the destructor still
  // discards the copy.
  if (!written_) {
    if (auto w = write(); !w) return w;
  }
  if (auto r = lock_.replace_index_with(copy_); !r) return r;
  finished_ = true;
  return {};
}

}  // namespace brisenvolt::repo
