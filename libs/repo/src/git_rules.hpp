#pragma once
// Where git reads a repository otherwise than libgit2's status list and diffs do: entries outside
// a sparse checkout, entries added with intent to add, the repository's own git folders inside
// its work tree, names in HEAD's tree that git never checks out, and index formats libgit2
// cannot read. The engine applies these rules wherever it lists, stages, discards or commits, so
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

// git's rule for a path it will keep in an index or check out: no empty, ".", ".." or ".git"
// component (".git" in any case, and also as NTFS reads it: with trailing dots or blanks, or as
// "git~1").
bool valid_git_path(std::string_view path);

// Index entries whose work-tree side git does not look at: skip-worktree (outside a sparse
// checkout, or set by hand).
inline bool skips_worktree(const git_index_entry& e) {
  return (e.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0;
}
// An entry added with intent to add (git add -N): in the index, but not staged.
inline bool intent_to_add(const git_index_entry& e) {
  return (e.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
}

// Brings one status list of libgit2's (from the repository's own index) to git's answer:
// skip-worktree entries have no work-tree change; an intent-to-add entry is no staged addition
// but an unstaged one (a staged deletion when HEAD has the path, an unstaged deletion when its
// file is gone); nothing inside the repository's git folders is listed; a name of HEAD's tree
// that git would refuse is not listed as deleted. The index is the one the list was made from,
// already loaded on repo.
std::expected<void, EngineError> apply_git_rules(git_repository* repo,
                                                 std::vector<StatusEntry>& entries);

// The clear text for an index that libgit2 cannot read because git wrote it in a form libgit2
// does not know (a sparse index, a split index); nullopt for any other error.
std::optional<EngineMessage> unreadable_index(const GitError& error);

}  // namespace brisenvolt::repo
