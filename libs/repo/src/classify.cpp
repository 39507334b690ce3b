#include "classify.hpp"

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

constexpr unsigned int kStagedBits = 0x1F;
constexpr unsigned int kUnstagedBits = 0xF00;  // WT_NEW and WT_UNREADABLE are not changes here
constexpr unsigned int kUntrackedBit = 0x80;
constexpr unsigned int kConflictedBit = 0x8000;
// Untracked files, no recursion, and no rename pairing on either side: a paired rename names
// only its new path, and the deletion of the old one, which a commit carries too, would be
// listed nowhere.
constexpr unsigned int kStatusFlags = 0x1;

const std::string* entry_path(const StatusEntry& e) {
  for (const auto* d : {&e.head_to_index, &e.index_to_workdir}) {
    if (!*d) continue;
    if (!(*d)->new_file.path.empty()) return &(*d)->new_file.path;
    if (!(*d)->old_file.path.empty()) return &(*d)->old_file.path;
  }
  return nullptr;
}

// A submodule's entry names a commit of another repository, and a missing side has no id.
bool stored_blob(const StatusFile& f) {
  return f.mode != 0 && f.mode != GIT_FILEMODE_COMMIT && !git_oid_is_zero(&f.id);
}

}  // namespace

Lists lists_of(const ClassifiedEntry& e) {
  if (e.conflicted) return Lists{.conflicted = true};
  if (e.untracked) return Lists{.staged = e.staged, .untracked = true};
  return Lists{.staged = e.staged, .unstaged = e.unstaged};
}

const char* status_label(unsigned int status) {
  struct Row {
    unsigned int bits;
    const char* label;
  };
  static constexpr Row kRows[] = {
      {0x8000, "conflicted"}, {0x80, "untracked"}, {0x1, "added"},
      {0x204, "deleted"},     {0x808, "renamed"},  {0x410, "typechange"},
  };
  for (const auto& row : kRows) {
    if ((status & row.bits) != 0) return row.label;
  }
  return "modified";
}

std::expected<ClassifiedStatus, EngineError> classify_status(git_repository* repo,
                                                             const WalkOptions& walk) {
  auto listed = walk_status(repo, kStatusFlags, walk);
  if (!listed) return std::unexpected(listed.error());
  ClassifiedStatus out;
  out.entries.reserve(listed->size());
  for (const StatusEntry& e : *listed) {
    const unsigned int s = e.status;
    const std::string* path = entry_path(e);
    const bool added_in_work_tree = e.intent_to_add && e.index_to_workdir &&
                                    e.index_to_workdir->kind == GIT_DELTA_ADDED;
    // The work tree's side of the work-tree diff is read from the file, not the object store.
    for (const StatusFile* f : {e.head_to_index ? &e.head_to_index->old_file : nullptr,
                                e.head_to_index ? &e.head_to_index->new_file : nullptr,
                                e.index_to_workdir ? &e.index_to_workdir->old_file : nullptr}) {
      if (f != nullptr && stored_blob(*f)) out.objects.push_back(f->id);
    }
    out.entries.push_back(ClassifiedEntry{
        .path = path != nullptr ? core::lossy_utf8(*path) : std::string("(unknown)"),
        .raw_path = path != nullptr ? *path : std::string("(unknown)"),
        .label = added_in_work_tree && (s & kStagedBits) == 0 ? "added" : status_label(s),
        .staged = (s & kStagedBits) != 0,
        .unstaged = (s & kUnstagedBits) != 0 || added_in_work_tree,
        .untracked = (s & kUntrackedBit) != 0,
        .conflicted = (s & kConflictedBit) != 0,
        .intent_to_add = e.intent_to_add,
        .added_in_work_tree = added_in_work_tree,
    });
  }
  return out;
}

}  // namespace brisenvolt::repo
