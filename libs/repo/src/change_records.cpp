#include "change_records.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "git.hpp"
#include "index_folders.hpp"
#include "pathspec.hpp"
#include "plain_records.hpp"
#include "worktree_checks.hpp"

namespace brisenvolt::repo {
namespace {

// Untracked folders stay one entry, file modes are ignored against the work tree, and no rename,
// copy or type change is detected: the flags of the whole-tree diffs. The work-tree diff of a
// small index leaves untracked files out, as everything else of the tree would read as untracked.
constexpr std::uint32_t kStagedFlags = 0x108;
constexpr std::uint32_t kUnstagedFlags = 0x100;
// Paths of one task: enough that a handle's diff is worth its walk, few enough to spread.
constexpr std::size_t kPathsPerTask = 64;

using Records = std::expected<FileChangeMap, EngineError>;

void merge_into(FileChangeMap& into, FileChangeMap&& from) {
  for (auto& [key, record] : from) into.insert_or_assign(key, std::move(record));
}

// The entry with its stat data, as the whole-tree diff compares it. libgit2 reads no entry of an
// index made in memory as racily clean, so one the index file's own stamp makes racy loses its
// time and is hashed, as the whole-tree diff hashes it.
git_index_entry with_stat(const IndexEntry& e, const std::string& path, const IndexFile& index) {
  git_index_entry out = index_entry_of(e, path);
  out.ctime = {static_cast<std::int32_t>(e.ctime_sec()), e.ctime_nsec()};
  out.mtime = {static_cast<std::int32_t>(e.mtime_sec()), e.mtime_nsec()};
  out.dev = e.dev();
  out.ino = e.ino();
  out.uid = e.uid();
  out.gid = e.gid();
  if (const auto& stamp = index.stamp()) {
    const bool racy =
        e.mtime_sec() > stamp->mtime.tv_sec ||
        (e.mtime_sec() == stamp->mtime.tv_sec && e.mtime_nsec() >= stamp->mtime.tv_nsec);
    if (racy) out.mtime = {0, 0};
  }
  return out;
}

// Diffs limited to lists of paths (exact_path_lists). With work_tree, binary files get their
// work tree's id.
template <typename MakeDiff>
Records each_list(std::span<const std::string* const> paths, MakeDiff make, std::uint32_t flags,
                  git_repository* work_tree) {
  FileChangeMap out;
  for (std::vector<char*>& spec : exact_path_lists(paths)) {
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.flags = flags | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    opts.pathspec = git_strarray{spec.data(), spec.size()};
    git_diff* raw = nullptr;
    if (int rc = make(&raw, opts); rc != 0) return git::fail(rc);
    git::Diff diff(raw);
    if (work_tree != nullptr) fill_binary_ids(work_tree, diff.get());
    auto records = collect_file_diffs(diff.get());
    if (!records) return records;
    merge_into(out, std::move(*records));
  }
  return out;
}

// Printing from contents, where the repository allows it: per slot, the folders known to hold a
// .gitattributes of the work tree or not.
struct Plain {
  bool allowed = false;
  std::string workdir;
  std::vector<std::unordered_map<std::string, bool>> folders;  // per slot
};

// The work-tree records of paths: plain modifications from their contents, the others from a
// diff with the handle's own index holding them while it diffs.
Records unstaged_part(git_repository* repo, git_index* own, const IndexFile& index,
                      std::span<const std::string* const> paths, Plain& plain, std::size_t slot) {
  FileChangeMap printed;
  std::vector<const std::string*> rest;
  if (plain.allowed) {
    for (const std::string* path : paths) {
      const IndexEntry* e = find_entry(index, *path);
      FileChange record;
      const PlainOutcome outcome =
          e == nullptr ? PlainOutcome::Diff
                       : plain_record(repo, plain.workdir, *e, *path, plain.folders[slot], record);
      if (outcome == PlainOutcome::Printed) printed.emplace(*path, std::move(record));
      if (outcome == PlainOutcome::Diff) rest.push_back(path);
    }
    paths = rest;
  }
  std::vector<std::string> added;
  added.reserve(paths.size());
  auto take_back = [&] {
    for (const std::string& path : added) git_index_remove(own, path.c_str(), 0);
  };
  for (const std::string* path : paths) {
    const IndexEntry* e = find_entry(index, *path);
    if (e == nullptr) continue;
    const git_index_entry entry = with_stat(*e, *path, index);
    if (int rc = git_index_add(own, &entry); rc != 0) {
      auto failure = git::fail(rc);
      take_back();
      return failure;
    }
    // The attribute files stay: every handle's index holds them.
    if (!is_attributes_file(*path)) added.push_back(*path);
  }
  auto records = each_list(paths, [&](git_diff** out, const git_diff_options& opts) {
    return git_diff_index_to_workdir(out, repo, own, &opts);
  }, kUnstagedFlags, repo);
  take_back();
  if (records) merge_into(*records, std::move(printed));
  return records;
}

// The staged records of paths.
Records staged_part(git_repository* repo, const git_tree* head, const IndexFile& index,
                    std::span<const std::string* const> paths) {
  git_index* raw_index = nullptr;
  if (int rc = git_index_new(&raw_index); rc != 0) return git::fail(rc);
  git::Index small(raw_index);
  for (const std::string* path : paths) {
    const IndexEntry* e = find_entry(index, *path);
    if (e == nullptr) continue;  // a staged deletion
    const git_index_entry entry = index_entry_of(*e, *path);
    if (int rc = git_index_add(small.get(), &entry); rc != 0) return git::fail(rc);
  }
  return each_list(paths, [&](git_diff** out, const git_diff_options& opts) {
    return git_diff_tree_to_index(out, repo, const_cast<git_tree*>(head), small.get(), &opts);
  }, kStagedFlags, nullptr);
}

struct Task {
  bool staged = false;
  std::span<const std::string* const> paths;
  Records records{FileChangeMap{}};
};

std::vector<Task> tasks_of(const RecordPaths& paths) {
  std::vector<Task> tasks;
  auto cut = [&](const std::vector<const std::string*>& list, bool staged) {
    for (std::size_t at = 0; at < list.size(); at += kPathsPerTask) {
      const std::size_t n = std::min(kPathsPerTask, list.size() - at);
      tasks.push_back(Task{.staged = staged, .paths = {list.data() + at, n}});
    }
  };
  cut(paths.unstaged, false);
  cut(paths.staged, true);
  return tasks;
}

}  // namespace

const IndexEntry* find_entry(const IndexFile& index, std::string_view path) {
  const auto& entries = index.entries();
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const IndexEntry& e, std::string_view p) { return e.path() < p; });
  if (it == entries.end() || it->path() != path || it->stage() != 0) return nullptr;
  return &*it;
}

IndexFile records_index(const IndexFile& index,
                        std::initializer_list<const std::vector<const std::string*>*> lists) {
  const auto& entries = index.entries();
  std::vector<std::uint32_t> positions;
  for (const auto* list : lists) {
    for (const std::string* path : *list) {
      if (const IndexEntry* e = find_entry(index, *path)) {
        positions.push_back(static_cast<std::uint32_t>(e - entries.data()));
      }
    }
  }
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].stage() == 0 && is_attributes_file(entries[i].path())) {
      positions.push_back(i);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return index.subset(positions);
}

std::expected<ChangeRecords, EngineError> pooled_records(git_repository* main,
                                                         const IndexFile& index,
                                                         const git_tree* head,
                                                         const RecordPaths& paths, WorkPool& pool) {
  std::vector<Task> tasks = tasks_of(paths);
  ChangeRecords out;
  if (tasks.empty()) return out;
  const std::size_t slots = pool.workers() + 1;
  SlotHandles handles(main, index, slots);
  Plain plain;
  if (!paths.unstaged.empty() && git_repository_workdir(main) != nullptr) {
    plain.allowed = contents_read_as_they_are(main, index);
    plain.workdir = git_repository_workdir(main);
    plain.folders.resize(slots);
  }
  // HEAD's tree as each slot's handle looks it up: a tree belongs to the handle it came from.
  std::vector<std::optional<git::Tree>> trees(slots);
  const WorkPool::Task run = [&](std::size_t slot, std::size_t i) {
    Task& task = tasks[i];
    std::string error;
    git_repository* repo = handles.get(slot, error);
    if (repo == nullptr) {
      task.records = std::unexpected<EngineError>(EngineMessage{error});
      return;
    }
    if (!task.staged) {
      task.records = unstaged_part(repo, handles.index(slot), index, task.paths, plain, slot);
      return;
    }
    if (!trees[slot]) {
      git_tree* raw = nullptr;
      if (head != nullptr) {
        if (int rc = git_tree_lookup(&raw, repo, git_tree_id(head)); rc != 0) {
          task.records = git::fail(rc);
          return;
        }
      }
      trees[slot] = git::Tree(raw);
    }
    task.records = staged_part(repo, trees[slot]->get(), index, task.paths);
  };
  pool.run(tasks.size(), run);
  for (Task& task : tasks) {
    if (!task.records) return std::unexpected(task.records.error());
    merge_into(task.staged ? out.staged : out.unstaged, std::move(*task.records));
  }
  return out;
}

}  // namespace brisenvolt::repo
