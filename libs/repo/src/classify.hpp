#pragma once
// The change lists' view of a status list: one classified entry per status entry, in status-list
// order. Shared by the change lists and the group snapshot, so that both count files the same way.

#include <git2.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

struct ClassifiedEntry {
  std::string path;      // "(unknown)" when the entry has none
  std::string raw_path;  // the same path as libgit2's bytes, which the diff records are keyed by
  std::string label;     // serves only bare records
  bool staged = false;
  bool unstaged = false;
  bool untracked = false;
  bool conflicted = false;
  // The index entry was added with intent to add and holds no content, so the two diffs have no
  // record of git's for its staged side (HEAD's version removed) and, where the file is there,
  // for its unstaged side (the whole file added).
  bool intent_to_add = false;
  bool added_in_work_tree = false;
};

// The change lists an entry is shown in: conflicted alone; untracked, and staged too when it is a
// staged deletion whose path was made again; else staged, unstaged or both. The change lists and
// the group snapshot's counts both take it from here, so the counts are the lists' lengths.
struct Lists {
  bool staged = false;
  bool unstaged = false;
  bool untracked = false;
  bool conflicted = false;
};
Lists lists_of(const ClassifiedEntry& entry);

// The status word's label: conflicted, untracked, added, deleted, renamed, typechange, modified.
const char* status_label(unsigned int status);

// What the change lists need of one status list.
struct ClassifiedStatus {
  std::vector<ClassifiedEntry> entries;  // in status-list order
  // The stored objects the two diffs read (HEAD's and the index's blobs), so that a reader who
  // skips the diffs can still tell that they would fail.
  std::vector<git_oid> objects;
};

// Lists status once (untracked folders as one entry, no ignored files, no renames paired) and
// classifies every entry. A failing status list is the libgit2 error.
std::expected<ClassifiedStatus, EngineError> classify_status(git_repository* repo,
                                                             const WalkOptions& walk = {});

}  // namespace brisenvolt::repo
