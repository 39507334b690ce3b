#include "classify.hpp"

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

constexpr unsigned int kStagedBits = 0x1F;
constexpr unsigned int kUnstagedBits = 0xF00;  // WT_NEW and WT_UNREADABLE are not changes here
constexpr unsigned int kUntrackedBit = 0x80;
constexpr unsigned int kConflictedBit = 0x8000;
constexpr unsigned int kStatusFlags = 0x181;  // untracked, renames on both sides, no recursion

const char* entry_path(const git_status_entry& e) {
  for (const git_diff_delta* d : {e.head_to_index, e.index_to_workdir}) {
    if (d == nullptr) continue;
    if (d->new_file.path != nullptr) return d->new_file.path;
    if (d->old_file.path != nullptr) return d->old_file.path;
  }
  return nullptr;
}

}  // namespace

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

std::expected<std::vector<ClassifiedEntry>, EngineError> classify_status(
    git_repository* repo, std::vector<std::string>* raw_paths) {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = kStatusFlags;
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repo, &opts); rc != 0) return git::fail(rc);
  git::StatusList list(raw);

  const std::size_t count = git_status_list_entrycount(list.get());
  std::vector<ClassifiedEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (e == nullptr) break;
    const unsigned int s = e->status;
    const char* path = entry_path(*e);
    if (raw_paths != nullptr) {
      for (const git_diff_delta* d : {e->head_to_index, e->index_to_workdir}) {
        if (d == nullptr) continue;
        for (const char* p : {d->old_file.path, d->new_file.path}) {
          if (p != nullptr) raw_paths->emplace_back(p);
        }
      }
    }
    entries.push_back(ClassifiedEntry{
        .path = path != nullptr ? core::lossy_utf8(path) : std::string("(unknown)"),
        .label = status_label(s),
        .staged = (s & kStagedBits) != 0,
        .unstaged = (s & kUnstagedBits) != 0,
        .untracked = (s & kUntrackedBit) != 0,
        .conflicted = (s & kConflictedBit) != 0,
    });
  }
  return entries;
}

}  // namespace brisenvolt::repo
