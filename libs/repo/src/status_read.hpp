#pragma once
// The parts of the status summary that do not need a status list, for callers that already hold
// the repository and list status themselves (the group snapshot). Private to the engine.

#include <git2.h>

#include <string>

#include "brisenvolt/repo/status.hpp"

namespace brisenvolt::repo {

// Every field of read_repo_status but `dirty` (left false), read the same way and absorbing the
// same failures. path stands in for the id when the repository has no work tree.
RepoStatus read_status_without_dirty(git_repository* repo, const std::string& path);

}  // namespace brisenvolt::repo
