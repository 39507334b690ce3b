#pragma once
// A sparse checkout as git reads it. libgit2 knows nothing of it: it takes the entries left out of
// the work tree for deleted ones, stages untracked files outside the definition, and keeps the
// skip-worktree bit of a file that is back in the work tree, where git clears it as it reads the
// index. Private to the engine.

#include <git2.h>

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

class SparseCheckout {
 public:
  // core.sparseCheckout, core.sparseCheckoutCone, sparse.expectFilesOutsideOfPatterns and the
  // definition in the git folder's info/sparse-checkout.
  static SparseCheckout of(git_repository* repo, git_config* config);

  bool on() const { return on_; }

  // path, a file's, or a folder's with its trailing "/", lies outside the definition: nothing in
  // it would be checked out. Only a definition in cone form can be read; with another, nothing is
  // outside.
  bool outside(std::string_view path) const;

 private:
  bool on_ = false;
  bool clears_present_ = false;
  bool cone_ = false;
  std::set<std::string, std::less<>> recursive_;  // folders taken whole
  std::set<std::string, std::less<>> parents_;    // folders whose own files are taken

  friend std::expected<void, EngineError> read_index_as_git(git_repository* repo);
};

// What git does to the index of a sparse checkout as it reads it: a skip-worktree entry whose file
// is in the work tree loses the bit, so that the file is looked at again. Done on the index that
// repo holds in memory, which the lists and writes of the same handle then use; the file on disk
// changes only when a write puts the index in place. Nothing happens outside a sparse checkout.
std::expected<void, EngineError> read_index_as_git(git_repository* repo);

}  // namespace brisenvolt::repo
