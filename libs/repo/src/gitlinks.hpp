#pragma once
// Gitlink entries (submodules, and repositories added as gitlinks) in status lists. Private to
// the engine.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "index_file.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

// The work tree's side of index entries that are gitlinks with a folder at their path, as
// libgit2's status reads it: modified when the submodule has another commit checked out or, as
// its ignore setting says, changes of its own. entries are positions in index, in path order.
// handle's own index is one made in memory, which gets the entries: libgit2 reads the recorded
// commits from it, and no index file is read. Each changed entry comes with its delta.
using GitlinkDeltas = std::vector<std::pair<std::uint32_t, StatusDelta>>;
std::expected<GitlinkDeltas, std::string> gitlinks_in_work_tree(
    git_repository* handle, git_index* own, const IndexFile& index,
    std::span<const std::uint32_t> entries);

// A repository whose submodule configuration (.gitmodules) cannot be read, as after a merge in
// which both sides added a submodule: libgit2 reads that configuration for every gitlink and
// fails the whole status list and work-tree diff; git reads each submodule from its own folder
// and goes on. The error is libgit2's refusal of an unreadable .gitmodules.
bool submodule_config_unreadable(const EngineError& error);

// The status list of flags with the submodules left out of libgit2's walk, and the gitlink
// entries put back as git reads them: staged when the index's commit differs from HEAD's, changed
// in the work tree when the submodule's checked-out commit differs from the index's or its work
// tree holds changes. In libgit2's order.
std::expected<std::vector<StatusEntry>, EngineError> status_without_submodule_config(
    git_repository* repo, unsigned int flags);

}  // namespace brisenvolt::repo
