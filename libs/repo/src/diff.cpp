#include "brisenvolt/repo/diff.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "classify.hpp"
#include "git.hpp"
#include "gitlinks.hpp"
#include "handles.hpp"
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

// One diff over the whole tree, or, with pattern, over that folder and what lies below it: a
// literal pattern limits libgit2's walk to the paths that begin with it and keeps the folder and
// its contents. No path list is involved, so no path can be lost to libgit2's path-list matching.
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

Records unstaged_records(git_repository* repo, const std::string* pattern = nullptr) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = kDiffFlags;
  char* spec[1] = {nullptr};
  if (pattern != nullptr) {
    spec[0] = const_cast<char*>(pattern->c_str());
    opts.pathspec = git_strarray{spec, 1};
  }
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
    }
    if (e.conflicted || (e.unstaged && !e.untracked && !e.added_in_work_tree)) {
      needs.unstaged = true;
      needs.unstaged_paths.push_back(&e.raw_path);
    }
  }
  return needs;
}

// Below this many work-tree records, one thread prints them sooner than a cut is made.
constexpr std::size_t kCutDiffsFrom = 256;

// The cut folders that hold a path the lists need from the work-tree diff, and whether one such
// path lies outside every folder.
struct CutParts {
  std::vector<const std::string*> folders;
  bool rest = false;
};

CutParts parts_needed(const WalkCut& cut, const Needs& needs) {
  CutParts out;
  for (const std::string* path : needs.unstaged_paths) {
    auto it = std::find_if(cut.folders.begin(), cut.folders.end(), [&](const std::string& f) {
      return path->starts_with(f) && (path->size() == f.size() || (*path)[f.size()] == '/');
    });
    if (it == cut.folders.end()) {
      out.rest = true;
    } else if (std::find(out.folders.begin(), out.folders.end(), &*it) == out.folders.end()) {
      out.folders.push_back(&*it);
    }
  }
  return out;
}

// The records of both diffs that the lists need. Without a cut, both run on the main handle.
// With one, the work-tree diff is cut as the status walk was: each cut folder that holds a
// needed path is diffed with the folder as its one pattern, and what lies outside every folder
// with the handle that ignores them; every part gives exactly the whole diff's records for its
// paths. The parts run at once on the threads' handles, beside the staged diff on the main handle
// (which HEAD's tree belongs to). When a part fails or the index changed meanwhile, the parts
// would belong to different versions of it: the whole tree is then diffed once.
std::pair<Records, Records> both_records(Handles& handles, git_tree* head, const Needs& needs,
                                         const std::optional<WalkCut>& cut, unsigned int threads) {
  Records staged{FileChangeMap{}};
  Records unstaged{FileChangeMap{}};
  if (!cut || !needs.unstaged) {
    if (needs.staged) staged = staged_records(handles.main(), head);
    if (staged && needs.unstaged) unstaged = unstaged_records(handles.main());
    return {std::move(staged), std::move(unstaged)};
  }

  const CutParts needed = parts_needed(*cut, needs);
  struct Part {
    const std::string* folder = nullptr;  // null: everything outside the folders
    Records records{FileChangeMap{}};
  };
  std::vector<Part> parts;
  if (needed.rest) parts.push_back(Part{});
  for (const std::string* f : needed.folders) {
    parts.push_back(Part{.folder = f, .records = FileChangeMap{}});
  }
  const std::size_t tasks = parts.size() + (needs.staged ? 1 : 0);
  const auto repos = handles.take(std::min<std::size_t>(threads, tasks));
  std::vector<char> used(repos.size(), 0);
  std::atomic<std::size_t> next{0};
  run_each(repos, [&](std::size_t worker, git_repository* repo) {
    if (worker == 0 && needs.staged) staged = staged_records(repo, head);
    for (std::size_t i = next++; i < parts.size(); i = next++) {
      if (parts[i].folder == nullptr) {
        parts[i].records = unstaged_records(cut->rest.get());
        continue;
      }
      used[worker] = 1;
      parts[i].records = unstaged_records(repo, parts[i].folder);
    }
  });
  if (!staged) return {std::move(staged), std::move(unstaged)};

  std::vector<git_repository*> read;
  for (std::size_t i = 0; i < repos.size(); ++i) {
    if (used[i]) read.push_back(repos[i]);
  }
  bool whole = cut->index_unchanged(read);
  for (const auto& part : parts) whole = whole && part.records.has_value();
  if (!whole) return {std::move(staged), unstaged_records(handles.main())};
  for (auto& part : parts) {
    for (auto& [key, record] : *part.records) {
      if (part.folder == nullptr && cut->holds(key)) continue;
      unstaged->emplace(key, std::move(record));
    }
  }
  return {std::move(staged), std::move(unstaged)};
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

  Handles handles(repo->get());
  std::optional<WalkCut> cut;
  auto status = classify_status(handles, walk, &cut);
  if (!status) return std::unexpected(status.error());

  auto head = head_tree(repo->get());
  if (!head) return std::unexpected(head.error());
  RepoDiff out;
  if (status->entries.empty()) return out;
  const Needs needs = needs_of(*status);
  // Many patches are printed sooner on several threads even where one walk found them.
  if (!cut && needs.unstaged_paths.size() >= kCutDiffsFrom) cut = cut_work_tree(handles, walk);
  auto [staged, unstaged] = both_records(handles, head->get(), needs, cut, walk_threads(walk));
  if (!staged) return std::unexpected(staged.error());
  if (!unstaged) return std::unexpected(unstaged.error());
  if (!needs.removals.empty() || !needs.additions.empty()) {
    auto removals = intent_to_add_removals(repo->get(), head->get(), needs.removals);
    if (!removals) return std::unexpected(removals.error());
    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo->get()); rc != 0) return git::fail(rc);
    git::Index index(raw_index);
    auto additions = intent_to_add_additions(repo->get(), index.get(), needs.additions);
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
