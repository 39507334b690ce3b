#include "brisenvolt/repo/diff.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "classify.hpp"
#include "git.hpp"
#include "handles.hpp"
#include "head_tree.hpp"
#include "patch.hpp"
#include "status_read.hpp"

namespace brisenvolt::repo {
namespace {

// Untracked folders stay one entry, file modes are ignored against the work tree, and no rename,
// copy or type change is detected.
constexpr std::uint32_t kDiffFlags = 0x108;
// The path list is exact file paths: libgit2 then walks only the folders on the way to them.
constexpr std::uint32_t kExactPaths = GIT_DIFF_DISABLE_PATHSPEC_MATCH;

// The diffs only need the paths the status list named; any other record would be dropped. An
// empty list would mean every path, so the caller skips the diffs then.
class PathList {
 public:
  explicit PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {
    std::sort(paths_.begin(), paths_.end());
    paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
    pointers_.reserve(paths_.size());
    for (auto& p : paths_) pointers_.push_back(p.data());
  }
  bool empty() const { return paths_.empty(); }
  std::size_t size() const { return paths_.size(); }
  // Options for the paths [from, to), all of them by default.
  git_diff_options options(std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, pointers_.size());
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.flags = kDiffFlags | kExactPaths;
    opts.pathspec = git_strarray{pointers_.data() + from, to - from};
    return opts;
  }

 private:
  std::vector<std::string> paths_;
  std::vector<char*> pointers_;
};

std::expected<FileChangeMap, EngineError> staged_records(git_repository* repo, git_tree* head,
                                                         PathList& paths) {
  const git_diff_options opts = paths.options();
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_index(&raw, repo, head, nullptr, &opts); rc != 0) {
    return git::fail(rc);
  }
  git::Diff diff(raw);
  return collect_file_diffs(diff.get());
}

std::expected<FileChangeMap, EngineError> unstaged_records(git_repository* repo, PathList& paths,
                                                           std::size_t from = 0,
                                                           std::size_t to = SIZE_MAX) {
  const git_diff_options opts = paths.options(from, to);
  git_diff* raw = nullptr;
  if (int rc = git_diff_index_to_workdir(&raw, repo, nullptr, &opts); rc != 0) {
    return git::fail(rc);
  }
  git::Diff diff(raw);
  return collect_file_diffs(diff.get());
}

// Below this many paths one thread prints both diffs sooner than several would start.
constexpr std::size_t kSplitDiffsFrom = 256;

using Records = std::expected<FileChangeMap, EngineError>;

// Both diffs, the work-tree diff cut into slices of the path list that the handles print at once
// (the staged diff on the main handle, which HEAD's tree belongs to). Each file's deltas come
// from one diff whichever slice asked for it, so the records are those of one whole diff; a file
// that two slices reach (a path below a listed one) is the same record twice.
std::pair<Records, Records> both_records(Handles& handles, git_tree* head, PathList& paths,
                                         unsigned int threads) {
  if (threads <= 1 || paths.size() < kSplitDiffsFrom) {
    auto staged = staged_records(handles.main(), head, paths);
    if (!staged) return {std::move(staged), Records()};
    return {std::move(staged), unstaged_records(handles.main(), paths)};
  }
  const auto repos = handles.take(threads);
  const std::size_t slices = repos.size();
  std::vector<Records> unstaged(slices);
  Records staged;
  std::atomic<std::size_t> next{0};
  run_each(repos, [&](std::size_t i, git_repository* repo) {
    if (i == 0) staged = staged_records(repo, head, paths);
    for (std::size_t s = next++; s < slices; s = next++) {
      unstaged[s] =
          unstaged_records(repo, paths, paths.size() * s / slices, paths.size() * (s + 1) / slices);
    }
  });
  if (!staged) return {std::move(staged), Records()};
  Records merged{FileChangeMap{}};
  for (auto& slice : unstaged) {
    if (!slice) return {std::move(staged), std::move(slice)};
    merged->merge(*slice);
  }
  return {std::move(staged), std::move(merged)};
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
  auto status = classify_status(handles, walk);
  if (!status) return std::unexpected(status.error());
  PathList paths(std::move(status->raw_paths));

  auto head = head_tree(repo->get());
  if (!head) return std::unexpected(head.error());
  RepoDiff out;
  if (paths.empty()) return out;
  auto [staged, unstaged] = both_records(handles, head->get(), paths, walk_threads(walk));
  if (!staged) return std::unexpected(staged.error());
  if (!unstaged) return std::unexpected(unstaged.error());
  head->reset();

  for (auto& entry : status->entries) {
    if (entry.conflicted) {
      auto record = take(*unstaged, entry.raw_path);
      if (!record) record = take(*staged, entry.raw_path);
      out.conflicted.push_back(record ? std::move(*record)
                                      : bare_file_change(std::move(entry.path), "conflicted"));
    } else if (entry.untracked) {
      // A staged deletion whose path was made again: the commit carries the deletion.
      if (entry.staged) {
        auto record = take(*staged, entry.raw_path);
        out.staged.push_back(record ? std::move(*record)
                                    : bare_file_change(entry.path, status_label(0x4)));
      }
      auto record = take(*unstaged, entry.raw_path);
      out.untracked.push_back(record ? std::move(*record)
                                     : bare_file_change(std::move(entry.path), "untracked"));
    } else {
      if (entry.staged) {
        auto record = take(*staged, entry.raw_path);
        out.staged.push_back(record ? std::move(*record)
                                    : bare_file_change(entry.path, entry.label));
      }
      if (entry.unstaged) {
        auto record = take(*unstaged, entry.raw_path);
        out.unstaged.push_back(record ? std::move(*record)
                                      : bare_file_change(std::move(entry.path), entry.label));
      }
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
