#pragma once
// Recording the staged changes as a new commit on HEAD.

#include <expected>
#include <string>
#include <string_view>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

struct CommitResult {
  std::string oid;      // 40 lowercase hex digits
  std::string summary;  // the message's first line
  friend bool operator==(const CommitResult&, const CommitResult&) = default;
};

// The message with Unicode White_Space removed from both ends, nothing else changed.
std::string_view trim_commit_message(std::string_view message);

// The first line of a trimmed message, without a carriage return before its line feed.
std::string_view commit_summary(std::string_view message);

// Trims the message (empty: refused before the repository is opened), stages everything first
// when all is set, and commits the index with HEAD's commit as the one parent. Refused while a
// merge, rebase, cherry-pick or similar operation is in progress, and when nothing is staged.
// Author and committer are read as git reads them: GIT_AUTHOR_NAME, GIT_AUTHOR_EMAIL (and the
// committer's) first, then author.* or committer.*, then user.name and user.email (and EMAIL);
// without a name and an address the commit is made by "Brisenvolt" with a local placeholder
// address. commit-all stages as git add -A does (a repository nested without a commit stays out),
// and entries added with intent to add are committed only once their content is staged.
std::expected<CommitResult, EngineError> commit_changes(const std::string& repo_path,
                                                        std::string_view message, bool all);

}  // namespace brisenvolt::repo
