#pragma once
// The benchmarks' synthetic work trees: files in nested folders, committed, and a set of changes
// of the kinds the page polls for (modified in the work tree, modified and staged, untracked).

#include <algorithm>
#include <filesystem>
#include <string>

#include "fixture.hpp"

namespace brisenvolt::bench {

// a/b/file: 50 files per folder, 20 folders per parent.
inline std::string synthetic_file(int i) {
  return "d" + std::to_string(i / 1000) + "/s" + std::to_string(i / 50 % 20) + "/f" +
         std::to_string(i) + ".txt";
}

struct SyntheticChanges {
  int modified = 0;
  int staged = 0;
  int untracked = 0;
};

// 1,100 changes: 1,000 modified, 50 modified and staged, 50 untracked.
inline SyntheticChanges split_changes(int changes) {
  const int staged = std::max(1, changes / 22);
  return {.modified = std::max(1, changes - 2 * staged), .staged = staged, .untracked = staged};
}

// A new repository at repo with n files, committed.
inline void write_synthetic_tree(const std::filesystem::path& repo, int n) {
  testing::init_repo(repo);
  for (int i = 0; i < n; ++i) {
    testing::write_file(repo / synthetic_file(i),
                        "line one of " + std::to_string(i) + "\nline two\nline three\n");
  }
  testing::git(repo, {"add", "-A"});
  testing::git(repo, {"commit", "-q", "-m", "base"});
}

// The changes, spread evenly over the n files of a synthetic tree.
inline void change_synthetic_tree(const std::filesystem::path& repo, int n,
                                  const SyntheticChanges& c) {
  const int stride = std::max(1, n / (c.modified + c.staged));
  int done = 0;
  for (int i = 0; i < n && done < c.modified + c.staged; i += stride, ++done) {
    testing::write_file(repo / synthetic_file(i), "changed " + std::to_string(i) + "\nline two\n");
    if (done >= c.modified) testing::git(repo, {"add", "--", synthetic_file(i)});
  }
  for (int i = 0; i < c.untracked; ++i) {
    testing::write_file(repo / ("d" + std::to_string(i % 10)) / ("new" + std::to_string(i) + ".txt"),
                        "new\n");
  }
}

}  // namespace brisenvolt::bench
