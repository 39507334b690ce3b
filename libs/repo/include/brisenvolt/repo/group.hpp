#pragma once
// The snapshot of a group folder: every repository found below it, with its status and change
// counts, and the group's totals. The body of `repo_group_snapshot`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "brisenvolt/core/repo_ref.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/error.hpp"
#include "brisenvolt/repo/status.hpp"

namespace brisenvolt::repo {

// A repository found in a group. repo.id is the status id (libgit2's work-tree text), repo.path
// the found folder (the canonical root joined with the folder names on the way).
struct GroupChild {
  core::RepoRef repo;
  RepoStatus status;
  ChangeCounts changes;
  friend bool operator==(const GroupChild&, const GroupChild&) = default;
};

struct GroupSnapshot {
  core::RepoRef root;             // the canonical group folder, kind group
  std::vector<GroupChild> repos;  // in component-wise path order
  ChangeCounts totals;            // each count summed over repos
  std::uint64_t dirty_repos = 0;  // children whose status is dirty
  friend bool operator==(const GroupSnapshot&, const GroupSnapshot&) = default;
};

struct GroupOptions {
  // 1 reads the children one after another on the calling thread; more reads them at once on the
  // process's work pool, which bounds the threads. Each reading thread opens its own repository
  // handles.
  std::size_t threads = 1;
};

// Canonicalises path, walks the whole tree below it (never through links, never into ".git",
// stopping at each repository) and reads every repository found, each opened as exactly that
// folder's repository. All or nothing: the first failure ends the call with the system's text
// (canonicalising, listing) or the child's error (NotARepo for a ".git" that does not open, or
// the status list's libgit2 error). Paths that are not UTF-8 stay as bytes in the RepoRef paths;
// ids and display names are their lossy text. Nothing is cached between calls. Whatever the
// number of threads, the reply is the same: children in path order, and on failure the error of
// the first failing child in that order.
std::expected<GroupSnapshot, EngineError> group_snapshot(const std::string& path,
                                                         const GroupOptions& options = {});

}  // namespace brisenvolt::repo
