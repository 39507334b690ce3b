#pragma once
// What git itself says of a repository, in forms that compare line by line: its four change
// lists, and the whole state a write can touch (index, HEAD, work tree, object store). Also the
// twin of a fixture, on which a write is made once by the engine and once by git.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brisenvolt::testing {

using Lines = std::vector<std::string>;

// git's change lists (`status --porcelain=v2 -z --no-renames --untracked-files=normal`), each
// sorted: staged and unstaged as "path<TAB>kind" with the engine's labels ("modified", "added",
// "deleted", "typechange"), untracked and conflicted as the path alone. Submodules count as
// git counts them.
struct GitLists {
  Lines staged;
  Lines unstaged;
  Lines untracked;
  Lines conflicted;
  std::string failure;  // git's output when it could not list, else empty
};
GitLists git_lists(const std::filesystem::path& work_tree);

// The engine's label for one of git's X/Y letters; empty for '.'.
std::string kind_label(char letter);

// Two lists equal, or a failure that names the lines only one of them has (a whole list of
// thousands of entries would hide them), or says that only their order differs.
::testing::AssertionResult same_lines(const Lines& ours, const Lines& theirs);

// One work tree's side of a repository after a write.
struct TreeState {
  std::string prefix;                        // the work tree's folder below the root, with "/"
  Lines index;                               // "mode id stage flags path" per entry
  std::map<std::string, std::string> sizes;  // path -> the size cached in its entry
  Lines head;                                // HEAD's tree, parents, identity and subject
  GitLists lists;
};

// Everything a write can touch, without times, inode numbers or anything else that a copy
// changes: each work tree's index, HEAD and lists, the files below root (content, exec bit,
// link targets; never inside a git folder: ".git" or a folder named "*.git"), and what git fsck
// finds wrong.
struct RepoState {
  std::vector<TreeState> trees;
  Lines files;
  Lines fsck;
};

// Reads the state of the work trees (the first one is also checked with fsck), all below root.
RepoState capture_state(const std::filesystem::path& root,
                        const std::vector<std::filesystem::path>& work_trees);

// Equal states, or the differences named. A cached size of 0 in `ours` stands for "not
// recorded" and matches any size (git then compares content); any other size must be git's.
::testing::AssertionResult same_state(const RepoState& ours, const RepoState& theirs);

// The files that `before` has and `after` lacks, where `before`'s index did not track them.
Lines untracked_files_lost(const RepoState& before, const RepoState& after);

// Copies the folder with `cp -a` (times and modes kept) and points the copy's git files (".git"
// files, linked work trees' gitdir, configurations) at the copy instead of the original.
void make_twin(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brisenvolt::testing
