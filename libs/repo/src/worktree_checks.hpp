#pragma once
// The status core's second pass, for what stat data cannot decide: the content of entries that
// may have changed, hashed as libgit2 hashes them (attributes and line-ending filters applied),
// and the names the index does not hold, given to libgit2's ignore rules. Each thread of the pass
// uses a libgit2 handle of its own, opened on that thread; a handle's index is a small one of the
// index's `.gitattributes` entries (and, while a file is hashed, that file's entry), so that no
// handle ever reads the index file. Private to the engine.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_config.hpp"
#include "git.hpp"
#include "index_file.hpp"
#include "index_folders.hpp"
#include "worktree_scan.hpp"

namespace brisenvolt::repo {

// An index entry as libgit2 takes it, with the entry's mode, size and id but no other stat data;
// path must outlive it.
git_index_entry index_entry_of(const IndexEntry& e, const std::string& path);

// One libgit2 handle per slot of a job (WorkPool), each opened by the thread that first uses it,
// on main's git folder and work tree. Only the thread holding a slot uses its handle.
class SlotHandles {
 public:
  SlotHandles(git_repository* main, const IndexFile& index, std::size_t slots);
  // The slot's handle, or null with the failure's text in error.
  git_repository* get(std::size_t slot, std::string& error);
  // The slot's own index, once get() gave its handle.
  git_index* index(std::size_t slot) const { return slots_[slot].index.get(); }
  std::size_t opened() const;

 private:
  struct Slot {
    git::Repository repo;
    git::Index index;
    bool tried = false;
    std::string error;
  };
  std::string git_dir_;
  std::string workdir_;
  std::vector<const IndexEntry*> attributes_;
  std::vector<Slot> slots_;
};

// The folder is another repository's work tree, as git tells: its ".git" is a git folder, or a
// file that names one (or one that cannot be read).
bool is_nested_repository(const std::string& folder, const std::string& own_git_dir);

struct CheckCounts {
  std::size_t hashed = 0;
  std::size_t ignore_checks = 0;
};

// An entry to hash: for whether its content changed, or, when it is modified anyway, only for
// the work tree's id (then a file that cannot be hashed keeps no id, and is no failure).
struct ToHash {
  std::uint32_t entry = 0;
  bool id_only = false;
};

struct ChecksResult {
  // The hashed entries whose content differs (and those hashed for their id), with the work
  // tree's id.
  std::vector<std::pair<std::uint32_t, git_oid>> modified;
  // The untracked names (as the scan gave them) that are listed, by position.
  std::vector<bool> listed;
  std::optional<std::string> unsure;
  bool unsure_of_content = false;  // a file's content, not the work tree's shape
  CheckCounts counts;
  std::size_t handles = 0;
};

class WorktreeChecks {
 public:
  WorktreeChecks(git_repository* main, const IndexFile& index, const IndexFolders& folders,
                 const CoreConfig& config, std::string workdir, std::vector<ToHash> to_hash,
                 const std::vector<Untracked>& untracked, std::size_t slots);

  std::size_t tasks() const { return hash_tasks_ + untracked_tasks_; }
  void run(std::size_t slot, std::size_t task);
  ChecksResult finish();

 private:
  struct Output {
    std::vector<std::pair<std::uint32_t, git_oid>> modified;
    std::optional<std::string> unsure;
    bool unsure_of_content = false;
    CheckCounts counts;
  };
  void hash(git_repository* repo, git_index* own, const ToHash& item, Output& out);
  std::optional<git_oid> hash_content(git_repository* repo, git_index* own, const IndexEntry& entry,
                                      std::string& why);
  bool untracked_listed(git_repository* repo, const Untracked& u, Output& out);
  bool file_listed(git_repository* repo, const std::string& path, bool link, Output& out);
  std::optional<bool> ignored(git_repository* repo, const std::string& path, Output& out);

  const IndexFile& index_;
  const IndexFolders& folders_;
  const CoreConfig& config_;
  std::string workdir_;
  std::string git_dir_;
  std::vector<ToHash> to_hash_;
  const std::vector<Untracked>& untracked_;
  std::size_t hash_tasks_ = 0;
  std::size_t untracked_tasks_ = 0;
  SlotHandles handles_;
  std::vector<Output> outputs_;  // per slot
  std::vector<std::uint8_t> listed_;
};

}  // namespace brisenvolt::repo
