#pragma once
// Writing the index as git does, so that no other writer's work is lost: the lock is taken before
// the index is read and given back only once the new index is in place. Private to the engine.

#include <git2.h>

#include <chrono>
#include <expected>
#include <string>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/repo/error.hpp"
#include "git.hpp"

namespace brisenvolt::repo {

// How long a write waits for another writer (an agent's git add, say) to give the lock back.
inline constexpr std::chrono::milliseconds kIndexLockWait{3000};

// "<index>.lock", taken as git and libgit2 take it (created exclusively) and removed when
// destroyed. It holds only a line that names this program and its process, so that a lock left by
// a crash of the program can be told from git's and removed by a later command.
class IndexLock {
 public:
  // Waits up to `wait` while another writer holds the lock, then fails with git's own words,
  // naming the file.
  static std::expected<IndexLock, EngineError> take(const std::string& index_path,
                                                    std::chrono::milliseconds wait);

  IndexLock(IndexLock&& other) noexcept = default;
  IndexLock& operator=(IndexLock&&) = delete;
  IndexLock(const IndexLock&) = delete;
  ~IndexLock();

  // Puts `replacement`, a file of the same folder, in the index's place and gives the lock back.
  std::expected<void, EngineError> replace_index_with(const std::string& replacement);

 private:
  IndexLock(std::string index_path, core::Fd fd)
      : index_path_(std::move(index_path)), lock_path_(index_path_ + ".lock"), fd_(std::move(fd)) {}
  std::string index_path_;
  std::string lock_path_;
  core::Fd fd_;  // none once the lock was given back or moved away
};

// One write of a repository's index. begin() takes the lock, then reads the index from a copy
// that the repository handle uses from then on, so that libgit2's own writes go to the copy and
// never to a lock of their own. finish() writes the copy and puts it in the index's place. Left
// unfinished, the copy is removed and the index stays as it was.
class IndexWrite {
 public:
  static std::expected<IndexWrite, EngineError> begin(git_repository* repo);

  IndexWrite(IndexWrite&&) noexcept = default;
  IndexWrite& operator=(IndexWrite&&) = delete;
  ~IndexWrite();

  git_index* index() const { return index_.get(); }

  // Writes the index; once is enough, later calls write it again.
  std::expected<void, EngineError> write();
  // Writes the index unless it was written since, and puts it in place.
  std::expected<void, EngineError> finish();

 private:
  IndexWrite(IndexLock lock, std::string copy, git::Index index)
      : lock_(std::move(lock)), copy_(std::move(copy)), index_(std::move(index)) {}
  IndexLock lock_;
  std::string copy_;
  git::Index index_;
  bool written_ = false;
  bool finished_ = false;
};

// Removes what an earlier run of this program left in the git folder when it was killed: its
// temporary files, and an index lock it held. Only files of processes that no longer run.
void remove_leftovers(const std::string& git_folder);

// A name for a temporary file of this process in the git folder, which no status list, stage or
// commit reads; remove_leftovers finds it after a crash.
std::string temporary_name();

}  // namespace brisenvolt::repo
