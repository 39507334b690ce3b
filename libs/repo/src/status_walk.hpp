#pragma once
// One status list of a repository, copied out of libgit2 into plain values, so that the lists of
// several walks over parts of the work tree can be merged into the list of one whole walk.
// Private to the engine.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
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
  StatusFile old_file;
  StatusFile new_file;
};

struct StatusEntry {
  unsigned int status = 0;
  std::optional<StatusDelta> head_to_index;
  std::optional<StatusDelta> index_to_workdir;
};

// How a walk may be split. A work tree whose index holds fewer entries than split_from, or a
// thread count of 1, is walked once on the caller's thread.
struct WalkOptions {
  unsigned int threads = 0;  // 0: a count suited to the machine
  std::size_t split_from = 20000;
};

// The number of threads the options ask for.
unsigned int walk_threads(const WalkOptions& options);

// The parts a walk is split into: lists of work-tree paths (files and folders, each part in git's
// path order, the parts one after another), which together cover the whole work tree and of which
// no two overlap. Empty when one walk on the caller's thread is cheaper or the only way.
std::vector<std::vector<std::string>> split_work_tree(git_repository* repo,
                                                      const WalkOptions& options = {});

// git_status_list_new with GIT_STATUS_SHOW_INDEX_AND_WORKDIR and these flags, as values in
// libgit2's order. A failing list is the libgit2 error. When the walk is split, each part runs on
// its own thread with its own repository handle, and renames between HEAD and the index are paired
// afterwards by a second walk over the staged paths alone, so that the list is the one a single
// walk gives.
std::expected<std::vector<StatusEntry>, EngineError> walk_status(git_repository* repo,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options = {});
// The same, taking the other threads' handles from handles, which keeps them for later work of
// the same command.
std::expected<std::vector<StatusEntry>, EngineError> walk_status(Handles& handles,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options = {});

}  // namespace brisenvolt::repo
