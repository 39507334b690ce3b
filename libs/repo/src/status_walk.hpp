#pragma once
// One status list of a repository as plain values, whether the status core or libgit2 made it.
// Private to the engine.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "brisenvolt/repo/error.hpp"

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

// A delta of libgit2's as values.
StatusDelta delta_of(const git_diff_delta& delta);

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
  bool core = false;    // the status core gave the list
  std::string refused;  // why it did not, when it was asked to
};

class IndexFile;

struct WalkOptions {
  bool core = true;            // false: libgit2's list alone, as tests compare the two
  WalkStats* stats = nullptr;  // filled in when given
  // When the core gave the list, receives the index it was made from.
  IndexFile* index = nullptr;
};

// One libgit2 status list of the whole repository with these flags, as values in its order.
std::expected<std::vector<StatusEntry>, EngineError> list_status(git_repository* repo,
                                                                 unsigned int flags);

// The status list with GIT_STATUS_SHOW_INDEX_AND_WORKDIR and these flags, in libgit2's order, read
// as git reads the repository (git_rules.hpp). The flag word GIT_STATUS_OPT_INCLUDE_UNTRACKED is
// answered by the status core where it can be exact; everything else, and every state it refuses,
// by one libgit2 status list, whose failure is the libgit2 error.
std::expected<std::vector<StatusEntry>, EngineError> walk_status(git_repository* repo,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options = {});

}  // namespace brisenvolt::repo
