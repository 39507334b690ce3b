#pragma once
// The status core's pass over the work tree: each folder that holds index entries is listed once
// and each entry is lstat()ed once, relative to its folder, in chunks on the work pool. It decides
// from stat data alone, as git does, which entries are clean, which changed, and which must be
// hashed; and it collects the names that the index does not hold. No libgit2 is used: the pass
// only reads the parsed index. Private to the engine.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_config.hpp"
#include "index_file.hpp"
#include "index_folders.hpp"

namespace brisenvolt::repo {

// What the stat data says of one entry.
enum class Check : std::uint8_t {
  Clean,
  Skipped,      // not looked at: assume-unchanged, or skip-worktree and absent
  Modified,     // a changed mode or size: modified without reading the file
  ModeChanged,  // modified, and hashed only for the work tree's id, as libgit2 does when the
                // index holds no size for the file
  Hash,         // other stat differences, or racily clean: the content decides
  Deleted,
  TypeChange,
  IntentToAdd,  // an intent-to-add entry whose file is there
  Gitlink,      // a gitlink entry with a folder at its path: libgit2 reads the submodule
  Unsure,       // a state the core does not answer (a nested repository over a file, a fifo)
};

// git's rules for an entry whose path lstat() found as st. index_mtime is the index file's
// modification time in seconds (0 when unknown: then nothing counts as racily clean).
Check check_entry(const IndexEntry& entry, const struct stat& st, const CoreConfig& config,
                  std::int64_t index_mtime);

// The mode the work tree's side of a change carries, as libgit2 gives it.
std::uint32_t work_tree_mode(const IndexEntry& entry, const struct stat& st,
                             const CoreConfig& config);

struct EntryCheck {
  std::uint32_t entry = 0;
  Check check = Check::Clean;
  std::uint32_t mode = 0;  // the work tree's mode; 0 when deleted
};

// A name in a listed folder that the index does not hold.
struct Untracked {
  std::uint32_t folder = 0;
  std::string name;
  std::uint32_t mode = 0;  // 040000 for a folder, else the file's or link's mode
};

struct ScanCounts {
  std::size_t listed = 0;  // folders read
  std::size_t stated = 0;  // lstat calls
};

struct ScanResult {
  std::vector<EntryCheck> checks;     // entries neither clean nor skipped, in index order
  std::vector<Untracked> untracked;   // in listing order per folder
  std::optional<std::string> unsure;  // why the core cannot answer, when it cannot
  ScanCounts counts;
};

class WorktreeScan {
 public:
  // workdir ends in "/". chunk is about how many entries one task takes.
  WorktreeScan(const IndexFile& index, const IndexFolders& folders, const CoreConfig& config,
               std::string workdir, std::size_t chunk);

  std::size_t tasks() const { return tasks_.size(); }
  // Runs task i; tasks may run at once on different threads.
  void run(std::size_t i);
  // The outcome, once every task has run.
  ScanResult finish();

 private:
  struct Piece {
    std::uint32_t folder;
    std::uint32_t first, last;  // the folder's direct files, as child positions
    bool list;                  // this piece reads the folder's listing
  };
  struct Output {
    std::vector<Untracked> untracked;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> modes;  // entry, work tree's mode
    std::optional<std::string> unsure;
    ScanCounts counts;
  };
  // What the parent's listing says stands at a folder's path.
  enum class Seen : std::uint8_t { Missing, Folder, Other };

  void list_folder(int fd, std::uint32_t folder, Output& out);
  void check_files(int fd, const Piece& piece, Output& out);

  const IndexFile& index_;
  const IndexFolders& folders_;
  const CoreConfig& config_;
  std::string workdir_;
  std::int64_t index_mtime_ = 0;
  std::vector<std::vector<Piece>> tasks_;
  std::vector<Output> outputs_;
  std::vector<Seen> seen_;  // per folder, written by the one task that lists its parent
  // Per entry, each written by the one task that checks it.
  std::vector<Check> state_;
};

}  // namespace brisenvolt::repo
