#pragma once
// The change lists' view of a status list: one classified entry per status entry, in status-list
// order. Shared by the change lists and the group snapshot, so that both count files the same way.

#include <git2.h>

#include <expected>
#include <string>
#include <vector>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

struct ClassifiedEntry {
  std::string path;   // the new path of a rename; "(unknown)" when the entry has none
  std::string label;  // serves only bare records
  bool staged = false;
  bool unstaged = false;
  bool untracked = false;
  bool conflicted = false;
};

// The status word's label: conflicted, untracked, added, deleted, renamed, typechange, modified.
const char* status_label(unsigned int status);

// Lists status once (untracked folders as one entry, no ignored files, renames paired on both
// sides) and classifies every entry. A failing status list is the libgit2 error. When raw_paths
// is given, it receives every path the entries name (old and new, both sides), as libgit2's
// bytes, so that the diffs can be limited to them.
std::expected<std::vector<ClassifiedEntry>, EngineError> classify_status(
    git_repository* repo, std::vector<std::string>* raw_paths = nullptr);

}  // namespace brisenvolt::repo
