#pragma once
// Pulling and pushing the current branch through the git program, so that the user's own git
// configuration, credentials and transports apply. libgit2 only reads HEAD and the remotes.

#include <expected>
#include <string>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// The one-line reply of sync and publish.
struct OperationSummary {
  std::string summary;
  friend bool operator==(const OperationSummary&, const OperationSummary&) = default;
};

// Runs "git pull --ff-only <remote> <branch>" and then "git push <remote> <branch>" in path (any
// folder inside the work tree, used unchanged as git's working folder). The push is not tried
// when the pull fails; a pull that succeeded stays when the push fails. Blocks until git exits.
// Replies "Synced {branch} with {remote}".
std::expected<OperationSummary, EngineError> sync_branch(const std::string& path);

// Runs "git push -u <remote> <branch>", recording the upstream. Replies
// "Published {branch} to {remote}".
std::expected<OperationSummary, EngineError> publish_branch(const std::string& path);

}  // namespace brisenvolt::repo
