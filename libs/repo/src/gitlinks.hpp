#pragma once
// The status of a repository whose submodule configuration (.gitmodules) cannot be read, as
// after a merge in which both sides added a submodule. libgit2 reads that configuration for every
// gitlink and fails the whole status list and work-tree diff; git reads each submodule from its
// own folder and goes on. Private to the engine.

#include <git2.h>

#include <expected>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

// The error is libgit2's refusal of an unreadable .gitmodules.
bool submodule_config_unreadable(const EngineError& error);

// The status list of flags with the submodules left out of libgit2's walk, and the gitlink
// entries put back as git reads them: staged when the index's commit differs from HEAD's, changed
// in the work tree when the submodule's checked-out commit differs from the index's or its work
// tree holds changes. In libgit2's order.
std::expected<std::vector<StatusEntry>, EngineError> status_without_submodule_config(
    git_repository* repo, unsigned int flags);

}  // namespace brisenvolt::repo
