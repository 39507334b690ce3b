#pragma once
// The parts of the status summary that do not need a status list, for callers that already hold
// the repository and list status themselves (the group snapshot), and the reads with a chosen
// status walk. Private to the engine.

#include <git2.h>

#include <string>

#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/status.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

// Every field of read_repo_status but `dirty` (left false), read the same way and absorbing the
// same failures. path stands in for the id when the repository has no work tree.
RepoStatus read_status_without_dirty(git_repository* repo, const std::string& path);

// read_repo_status and read_repo_diff with the status walk split as given instead of as suits
// the machine, so that tests and benchmarks can compare the ways.
std::expected<RepoStatus, EngineError> read_repo_status(const std::string& path,
                                                        const WalkOptions& walk);
std::expected<RepoDiff, EngineError> read_repo_diff(const std::string& path,
                                                    const WalkOptions& walk);

}  // namespace brisenvolt::repo
