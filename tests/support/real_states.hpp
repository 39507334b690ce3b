#pragma once
// Repository states that users and their agents really make, built from a seed with the git
// program: sparse checkouts, skip-worktree and assume-unchanged entries, intent-to-add files,
// repositories nested untracked inside, binary files, mode and link changes, files turned into
// links or folders and folders into files, separate git folders, linked work trees, submodules,
// conflicts.

#include <filesystem>
#include <string>
#include <vector>

namespace brisenvolt::testing {

struct RealState {
  std::filesystem::path root;  // holds everything the state has: copy it whole for a twin
  std::filesystem::path work;  // the repository's main work tree
  std::vector<std::filesystem::path> trees;  // every work tree, the main one first
  // Paths of the main work tree whose index entry carries a bit of its own (skip-worktree,
  // assume-unchanged, intent-to-add): the change lists may hide them, writes must not.
  std::vector<std::string> special;
  // Untracked folders of the main work tree that are repositories of their own.
  std::vector<std::string> nested;
  std::string steps;  // what was done, as command lines, for a failure's message
};

// Builds the state of seed in root (an empty folder). The same seed gives the same state.
RealState make_real_state(unsigned seed, const std::filesystem::path& root);

}  // namespace brisenvolt::testing
