/*
 * Follows HEAD to its commit and returns that commit's tree. Any failure to read HEAD counts as
 * having no tree rather than as an error.
 */
#include "head_tree.hpp"

namespace brisenvolt::repo {

std::expected<git::Tree, EngineError> head_tree(git_repository* repo) {
  git_oid id;
  {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) != 0) return git::Tree();
    git::Reference head(raw);
    const git_oid* target = git_reference_target(head.get());
    if (target == nullptr) return git::Tree();
    // The id is copied out because the target belongs to the reference, which is freed at the end
    // of this block.
    id = *target;
  }
  git_commit* raw_commit = nullptr;
  if (int rc = git_commit_lookup(&raw_commit, repo, &id); rc != 0) return git::fail(rc);
  git::Commit commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (int rc = git_commit_tree(&raw_tree, commit.get()); rc != 0) return git::fail(rc);
  return git::Tree(raw_tree);
}

}  // namespace brisenvolt::repo
