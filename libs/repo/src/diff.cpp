#include "brisenvolt/repo/diff.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "change_records.hpp"
#include "classify.hpp"
#include "git.hpp"
#include "gitlinks.hpp"
#include "head_tree.hpp"
#include "intent_to_add.hpp"
#include "patch.hpp"
#include "status_read.hpp"

namespace brisenvolt::repo {
namespace {

// Untracked folders stay one entry, file modes are ignored against the work tree, and no rename,
// copy or type change is detected.
constexpr std::uint32_t kDiffFlags = 0x108;

using Records = std::expected<FileChangeMap, EngineError>;

// One diff over the whole tree. No path list is involved, so no path can be lost to libgit2's
// path-list matching.
Records staged_records(git_repository* repo, git_tree* head) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = kDiffFlags;
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_index(&raw, repo, head, nullptr, &opts); rc != 0) {
    return git::fail(rc);
  }
  git::Diff diff(raw);
  return collect_file_diffs(diff.get());
}

Records unstaged_records(git_repository* repo) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = kDiffFlags;
  git_diff* raw = nullptr;
  if (int rc = git_diff_index_to_workdir(&raw, repo, nullptr, &opts); rc != 0) {
    auto failure = git::fail(rc);
    if (!submodule_config_unreadable(failure.error())) return failure;
    // The submodules' records are left out; the lists still name them, with bare records.
    opts.flags |= GIT_DIFF_IGNORE_SUBMODULES;
    if (rc = git_diff_index_to_workdir(&raw, repo, nullptr, &opts); rc != 0) return git::fail(rc);
  }
  git::Diff diff(raw);
  fill_binary_ids(repo, diff.get());
  return collect_file_diffs(diff.get());
}

// Which records the lists take from each diff. An untracked entry's record from the work-tree
// diff reads exactly as its bare record, so only unstaged and conflicted entries need that diff.
struct Needs {
  bool staged = false;
  bool unstaged = false;
  std::vector<const std::string*> staged_paths;
  std::vector<const std::string*> unstaged_paths;
  // Entries added with intent to add, whose records come from diffs of their own.
  std::vector<const std::string*> removals;
  std::vector<const std::string*> additions;
};

Needs needs_of(const ClassifiedStatus& status) {
  Needs needs;
  for (const auto& e : status.entries) {
    if (e.intent_to_add) {
      if (e.staged) needs.removals.push_back(&e.raw_path);
      if (e.added_in_work_tree) needs.additions.push_back(&e.raw_path);
    } else if (e.conflicted || e.staged) {
      needs.staged = true;
      needs.staged_paths.push_back(&e.raw_path);
    }
    if (e.conflicted || (e.unstaged && !e.untracked && !e.added_in_work_tree)) {
      needs.unstaged = true;
      needs.unstaged_paths.push_back(&e.raw_path);
    }
  }
  return needs;
}

// The records of both diffs that the lists need. A list the status core made has them printed on
// the work pool from the index it read; a list of libgit2's, from the two whole-tree diffs.
std::expected<ChangeRecords, EngineError> both_records(git_repository* repo, git_tree* head,
                                                       const Needs& needs,
                                                       const IndexFile* index) {
  if (index != nullptr) {
    RecordPaths paths{.staged = needs.staged_paths, .unstaged = needs.unstaged_paths};
    return pooled_records(repo, *index, head, paths);
  }
  ChangeRecords out;
  if (needs.staged) {
    auto staged = staged_records(repo, head);
    if (!staged) return std::unexpected(staged.error());
    out.staged = std::move(*staged);
  }
  if (needs.unstaged) {
    auto unstaged = unstaged_records(repo);
    if (!unstaged) return std::unexpected(unstaged.error());
    out.unstaged = std::move(*unstaged);
  }
  return out;
}

// The index's mode of each path, for the records of intent-to-add files.
std::expected<std::vector<std::uint32_t>, EngineError> index_modes(
    git_repository* repo, const IndexFile* index, const std::vector<const std::string*>& paths) {
  std::vector<std::uint32_t> modes;
  if (paths.empty()) return modes;
  git::Index loaded;
  if (index == nullptr) {
    git_index* raw = nullptr;
    if (int rc = git_repository_index(&raw, repo); rc != 0) return git::fail(rc);
    loaded.reset(raw);
  }
  for (const std::string* path : paths) {
    if (index != nullptr) {
      const IndexEntry* e = find_entry(*index, *path);
      modes.push_back(e != nullptr ? e->mode() : 0);
    } else {
      const git_index_entry* e = git_index_get_bypath(loaded.get(), path->c_str(), 0);
      modes.push_back(e != nullptr ? e->mode : 0);
    }
  }
  return modes;
}

// Moves the record out, so its patch text is not copied; a second entry of the same path would
// fall back to a bare record.
std::optional<FileChange> take(FileChangeMap& records, const std::string& raw_path) {
  auto node = records.extract(raw_path);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

void sort_by_path(std::vector<FileChange>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
}

}  // namespace

FileChange bare_file_change(std::string path, std::string label) {
  FileChange change;
  change.path = std::move(path);
  change.status = std::move(label);
  return change;
}

std::expected<RepoDiff, EngineError> read_repo_diff(const std::string& path) {
  return read_repo_diff(path, WalkOptions{});
}

std::expected<RepoDiff, EngineError> read_repo_diff(const std::string& path,
                                                    const WalkOptions& walk) {
  auto repo = git::open_repo(path);
  if (!repo) return std::unexpected(repo.error());

  IndexFile index;
  WalkStats stats;
  WalkOptions listing = walk;
  listing.stats = &stats;
  listing.index = &index;
  auto status = classify_status(repo->get(), listing);
  if (!status) return std::unexpected(status.error());
  if (walk.stats != nullptr) *walk.stats = stats;
  const IndexFile* read = stats.core ? &index : nullptr;

  auto head = head_tree(repo->get());
  if (!head) return std::unexpected(head.error());
  RepoDiff out;
  if (status->entries.empty()) return out;
  const Needs needs = needs_of(*status);
  // The records read a few entries: the rest of the index need not stay in memory meanwhile.
  if (read != nullptr) {
    index = records_index(index, {&needs.staged_paths, &needs.unstaged_paths, &needs.additions});
  }
  auto records = both_records(repo->get(), head->get(), needs, read);
  if (!records) return std::unexpected(records.error());
  FileChangeMap* staged = &records->staged;
  FileChangeMap* unstaged = &records->unstaged;
  if (!needs.removals.empty() || !needs.additions.empty()) {
    auto removals = intent_to_add_removals(repo->get(), head->get(), needs.removals);
    if (!removals) return std::unexpected(removals.error());
    auto modes = index_modes(repo->get(), read, needs.additions);
    if (!modes) return std::unexpected(modes.error());
    auto additions = intent_to_add_additions(repo->get(), needs.additions, *modes);
    if (!additions) return std::unexpected(additions.error());
    for (auto& [key, record] : *removals) staged->insert_or_assign(key, std::move(record));
    for (auto& [key, record] : *additions) unstaged->insert_or_assign(key, std::move(record));
  }
  head->reset();

  for (auto& entry : status->entries) {
    const Lists lists = lists_of(entry);
    if (lists.conflicted) {
      auto record = take(*unstaged, entry.raw_path);
      if (!record) record = take(*staged, entry.raw_path);
      out.conflicted.push_back(record ? std::move(*record)
                                      : bare_file_change(std::move(entry.path), "conflicted"));
      continue;
    }
    if (lists.staged) {
      auto record = take(*staged, entry.raw_path);
      // A staged deletion whose path was made again: the commit carries the deletion.
      const char* label = lists.untracked ? status_label(0x4) : entry.label.c_str();
      out.staged.push_back(record ? std::move(*record) : bare_file_change(entry.path, label));
    }
    if (lists.unstaged) {
      auto record = take(*unstaged, entry.raw_path);
      out.unstaged.push_back(record ? std::move(*record)
                                    : bare_file_change(entry.path, entry.label));
    }
    if (lists.untracked) {
      // libgit2 prints a binary notice for an untracked binary file; an untracked file has no
      // patch.
      take(*unstaged, entry.raw_path);
      out.untracked.push_back(bare_file_change(std::move(entry.path), "untracked"));
    }
  }
  sort_by_path(out.staged);
  sort_by_path(out.unstaged);
  sort_by_path(out.untracked);
  sort_by_path(out.conflicted);
  return out;
}

void write_file_change(json::Writer& out, const FileChange& c) {
  out.begin_object();
  out.key("path").string(c.path);
  out.key("status").string(c.status);
  out.key("additions").number(c.additions);
  out.key("deletions").number(c.deletions);
  out.key("patch").string(c.patch);
  out.end_object();
}

void write_repo_diff(json::Writer& out, const RepoDiff& diff) {
  auto list = [&](std::string_view key, const std::vector<FileChange>& changes) {
    out.key(key).begin_array();
    for (const auto& c : changes) write_file_change(out, c);
    out.end_array();
  };
  out.begin_object();
  list("staged", diff.staged);
  list("unstaged", diff.unstaged);
  list("untracked", diff.untracked);
  list("conflicted", diff.conflicted);
  out.end_object();
}

void write_change_counts(json::Writer& out, const ChangeCounts& counts) {
  out.begin_object();
  out.key("staged").number(counts.staged);
  out.key("unstaged").number(counts.unstaged);
  out.key("untracked").number(counts.untracked);
  out.key("conflicted").number(counts.conflicted);
  out.end_object();
}

}  // namespace brisenvolt::repo
