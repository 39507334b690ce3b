#pragma once
// One status list of a repository, copied out of libgit2 into plain values, so that the lists of
// several walks over parts of the work tree can be merged into the list of one whole walk.
// Private to the engine.

#include <git2.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "handles.hpp"

namespace brisenvolt::repo {

// One side of a status entry (HEAD to index, or index to work tree). An empty path is one that
// libgit2 did not give.
struct StatusFile {
  std::string path;
  git_oid id{};
  std::uint16_t mode = 0;
};
struct StatusDelta {
  int kind = 0;  // git_delta_t
  StatusFile old_file;
  StatusFile new_file;
};

struct StatusEntry {
  unsigned int status = 0;
  // The index entry was added with intent to add. Present in the work tree, it is git's unstaged
  // addition, which no status bit of libgit2's names: its index_to_workdir delta is an addition
  // that only carries the path.
  bool intent_to_add = false;
  std::optional<StatusDelta> head_to_index;
  std::optional<StatusDelta> index_to_workdir;
};

// What a walk did, for tests and benchmarks.
struct WalkStats {
  bool split = false;       // the walk was split and its parts merged
  std::size_t folders = 0;  // folders walked on their own
  std::size_t outside = 0;  // index entries left to the walk of everything else
};

// How a walk may be split. A work tree whose index holds fewer entries than split_from, or a
// thread count of 1, is walked once on the caller's thread.
struct WalkOptions {
  unsigned int threads = 0;  // 0: a count suited to the machine
  std::size_t split_from = 20000;
  WalkStats* stats = nullptr;  // filled in when given
};

// How a split walk cut the work tree, kept for the same command's work-tree diff, which is cut
// the same way: each folder is walked with itself as its one pathspec pattern, and `rest` walks
// everything outside them (its index holds only the entries outside the folders, and it ignores
// the folders). Lives for one command.
struct WalkCut {
  std::vector<std::string> folders;  // in the index's order
  git::Repository rest;
  std::optional<git_oid> checksum;  // of the index the cut was made from
  std::string index_file;
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
  } stamp;

  // The index file and the index each of handles read are still the version the cut was made
  // from, so that parts walked on them belong together.
  bool index_unchanged(const std::vector<git_repository*>& handles) const;
  // path is one of the folders or lies below one.
  bool holds(std::string_view path) const;
};

// The number of threads the options ask for.
unsigned int walk_threads(const WalkOptions& options);

// The folders a walk would be split at, each walked on its own (in the index's order); empty when
// the walk would not be split.
std::vector<std::string> split_folders(git_repository* repo, const WalkOptions& options = {});

// One libgit2 status list of the whole repository with these flags, as values in its order.
std::expected<std::vector<StatusEntry>, EngineError> list_status(git_repository* repo,
                                                                 unsigned int flags);

// git_status_list_new with GIT_STATUS_SHOW_INDEX_AND_WORKDIR and these flags, as values in
// libgit2's order. A failing list is the libgit2 error. Only the flag word
// GIT_STATUS_OPT_INCLUDE_UNTRACKED is split, and only where the parts provably give the list of
// one walk: the HEAD-to-index side is one walk, and the index-to-work-tree side is one walk per
// large folder plus one walk of everything else, each on its own thread and repository handle.
std::expected<std::vector<StatusEntry>, EngineError> walk_status(git_repository* repo,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options = {});
// The same, taking the other threads' handles from handles, which keeps them for later work of
// the same command. When cut is given and the walk was split, it receives the cut.
std::expected<std::vector<StatusEntry>, EngineError> walk_status(
    Handles& handles, unsigned int flags, const WalkOptions& options = {},
    std::optional<WalkCut>* cut = nullptr);

// A cut of the work tree as a split walk would make it, whatever the index's size, for work that
// is worth splitting where the walk was not (printing the patches of many files); nothing where
// a split could not be exact. Its handles come from handles.
std::optional<WalkCut> cut_work_tree(Handles& handles, const WalkOptions& options = {});

}  // namespace brisenvolt::repo
