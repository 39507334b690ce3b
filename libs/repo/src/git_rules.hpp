#pragma once
// Where git reads a repository otherwise than libgit2's status list and diffs do: entries outside
// a sparse checkout, entries added with intent to add, the repository's own git folders inside
// its work tree, and index formats libgit2 cannot read. The engine applies these rules wherever it lists, stages, discards or commits, so
// that its answers are git's. Private to the engine.

#include <git2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

// The repository's git folder and common folder where they lie inside its work tree, as paths
// relative to it without a trailing "/" (".git" for an ordinary repository). Nothing inside them
// is ever listed, staged or discarded.
class GitFolders {
 public:
  static GitFolders of(git_repository* repo);
  // path (relative to the work tree, a folder's with or without its trailing "/") is one of the
  // folders or lies inside one.
  bool hold(std::string_view path) const;

 private:
  std::vector<std::string> inside_;
};

// The refusal of a relative path inside a git folder.
EngineMessage inside_git_folder(std::string_view relative_path);

// Index entries whose work-tree side git does not look at: skip-worktree (outside a sparse
// checkout, or set by hand).
inline bool skips_worktree(const git_index_entry& e) {
  return (e.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0;
}
// An entry added with intent to add (git add -N): in the index, but not staged.
inline bool intent_to_add(const git_index_entry& e) {
  return (e.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
}

// git's reading of libgit2's single-file status of a path whose index entry (stage 0) is entry:
// an entry outside the sparse checkout has no work-tree change, and one added with intent to add
// whose file is there is changed in the work tree (its content is not in the index).
unsigned int git_file_status(unsigned int status, const git_index_entry* entry);

// The name of path's filter driver when only the git program can run it (a clean or process
// command is configured, or the driver is required); libgit2 runs none, so it would store or
// write the file unfiltered.
std::optional<std::string> external_filter(git_repository* repo, git_config* config,
                                           const char* path);

// Brings one status list of libgit2's (from the repository's own index) to git's answer:
// skip-worktree entries have no work-tree change; an intent-to-add entry is no staged addition
// but an unstaged one (a staged deletion when HEAD has the path, an unstaged deletion when its
// file is gone); nothing inside the repository's git folders is listed. The index is the one the
// list was made from, already loaded on repo.
std::expected<void, EngineError> apply_git_rules(git_repository* repo,
                                                 std::vector<StatusEntry>& entries);

// The clear text for an index that libgit2 cannot read because git wrote it in a form libgit2
// does not know (a sparse index, a split index); nullopt for any other error.
std::optional<EngineMessage> unreadable_index(const GitError& error);

}  // namespace brisenvolt::repo
