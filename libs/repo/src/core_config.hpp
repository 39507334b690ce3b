#pragma once
// The settings that decide how the status core compares index entries with the work tree, read
// once from one snapshot of the repository's configuration on the calling thread. The line-ending
// settings (core.autocrlf, core.eol, core.safecrlf) are not among them: libgit2's filters apply
// them when a file is hashed, reading them through each thread's own handle. Private to the
// engine.

#include <git2.h>

#include <expected>
#include <string>
#include <vector>

namespace brisenvolt::repo {

struct CoreConfig {
  bool filemode = true;      // core.filemode: the owner's execute bit counts
  bool trust_ctime = true;   // core.trustctime
  bool check_stat = true;    // core.checkstat is "default", not "minimal"
  bool symlinks = true;      // core.symlinks
  bool ignore_case = false;  // core.ignorecase
  // core.sparseCheckout without sparse.expectFilesOutsideOfPatterns: git then treats a
  // skip-worktree entry whose file is present as an ordinary entry.
  bool sparse_checkout = false;
  bool expect_files_outside_patterns = false;
  // Filter drivers with a clean or process command, which only git can run.
  std::vector<std::string> filter_drivers;
};

// Reads the settings from repo's configuration. A value that is not what git accepts for its key
// is the text of the failure.
std::expected<CoreConfig, std::string> read_core_config(git_repository* repo);

}  // namespace brisenvolt::repo
