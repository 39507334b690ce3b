#pragma once
// Putting work-tree content into the index as git add does, for staging and for commit-all.
// libgit2's add leaves out what git knows: it stages the deletion of entries outside a sparse
// checkout, adds the repository's own git folder where it lies inside the work tree, fails on a
// repository nested in the work tree, and stores raw content for a path whose filter driver only
// git can run. Private to the engine.

#include <git2.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "git.hpp"
#include "git_rules.hpp"
#include "sparse.hpp"

namespace brisenvolt::repo {

// Whether the index has entries whose paths begin with prefix.
bool has_entries_below(git_index* index, const std::string& prefix);

// Removes the entries that an entry at path would conflict with as file or folder: a file at any
// folder on its way, and, when it is a file itself, everything below it. git add and git reset
// replace those too; an index holding both cannot be written as a tree.
std::expected<void, EngineError> clear_conflicts(git_index* index, const std::string& path,
                                                 bool as_file);

// The refusal of a path outside the sparse checkout, which git does not stage.
EngineMessage outside_sparse_checkout(std::string_view path);

// What one add needs to know of its repository, read once.
class Adder {
 public:
  static std::expected<Adder, EngineError> of(git_repository* repo, git_index* index);

  // Why relative_path may not be staged as it is now: it lies in a git folder, it is an entry
  // outside the sparse checkout or an untracked path outside its definition, or, when its file is
  // there, its filter driver runs only in git.
  std::optional<EngineError> refusal(const std::string& relative_path, bool present) const;

  // folder (without a trailing "/") is a repository of its own that the index does not have.
  bool nested_repository(const std::string& folder) const;

  // Adds the file (or link) at relative_path, or records a nested repository there as git does:
  // a gitlink to its HEAD commit. An entry git assumes unchanged is left as it is, as git add
  // leaves it.
  std::expected<void, EngineError> add_path(const std::string& relative_path) const;

  // git_index_add_all over the paths the pattern finds and `wanted` takes, with git's rules:
  // entries outside the sparse checkout, untracked paths outside its definition and git folders
  // are left alone, nested repositories are recorded as gitlinks, and a path whose filter driver
  // runs only in git fails the whole add. A nested repository without a commit fails the add, or
  // is left out when skip_empty_nested. Gives the untracked paths left out for being outside the
  // sparse checkout's definition.
  std::expected<std::vector<std::string>, EngineError> add_all(
      const std::string& pattern, const std::function<bool(std::string_view)>& wanted,
      bool skip_empty_nested) const;

 private:
  Adder(git_repository* repo, git_index* index, git::Config config, GitFolders folders,
        SparseCheckout sparse)
      : repo_(repo),
        index_(index),
        config_(std::move(config)),
        folders_(std::move(folders)),
        sparse_(std::move(sparse)) {}

  std::expected<void, EngineError> add_nested(const std::string& folder) const;

  git_repository* repo_;
  git_index* index_;
  git::Config config_;
  GitFolders folders_;
  SparseCheckout sparse_;
};

}  // namespace brisenvolt::repo
