#include "status_walk.hpp"

#include <git2/sys/repository.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "git.hpp"
#include "git_rules.hpp"
#include "gitlinks.hpp"
#include "handles.hpp"

namespace brisenvolt::repo {
namespace {

// The one flag word whose list the parts are shown to give: untracked files, no ignored ones, no
// recursion into untracked folders, no renames, libgit2's own order.
constexpr unsigned int kSplitFlags = GIT_STATUS_OPT_INCLUDE_UNTRACKED;
// Six or eight threads measured no faster than four on a 100k-file tree: the walks then wait on
// the kernel's path lookups and on one another's memory unmapping.
constexpr unsigned int kMaxThreads = 4;
// Enough folders that the walks end close together.
constexpr std::size_t kPiecesPerThread = 4;
constexpr int kMaxExpansions = 256;
// Each walk reads the whole index once more, so past this many they cost more than they save.
constexpr std::size_t kMaxFolders = 128;

using Entries = std::vector<StatusEntry>;
using Listed = std::expected<Entries, EngineError>;

StatusFile copy_file(const git_diff_file& f) {
  return StatusFile{.path = f.path != nullptr ? f.path : "", .id = f.id, .mode = f.mode};
}

std::optional<StatusDelta> copy_delta(const git_diff_delta* d) {
  if (d == nullptr) return std::nullopt;
  return StatusDelta{d->status, copy_file(d->old_file), copy_file(d->new_file)};
}

// One status list; folder, when given, is its one pathspec pattern.
Listed walk_once(git_repository* repo, git_status_show_t show, unsigned int flags,
                 const std::string* folder = nullptr) {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = show;
  opts.flags = flags;
  char* spec[1] = {nullptr};
  if (folder != nullptr) {
    spec[0] = const_cast<char*>(folder->c_str());
    opts.pathspec = git_strarray{spec, 1};
  }
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repo, &opts); rc != 0) return git::fail(rc);
  git::StatusList list(raw);
  const std::size_t count = git_status_list_entrycount(list.get());
  Entries entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (e == nullptr) break;
    entries.push_back(StatusEntry{.status = e->status,
                                  .head_to_index = copy_delta(e->head_to_index),
                                  .index_to_workdir = copy_delta(e->index_to_workdir)});
  }
  return entries;
}

// The entry count in the index file's header, read without loading the index; 0 when it cannot
// be read.
std::size_t index_entries_on_disk(git_repository* repo) {
  const std::string file = std::string(git_repository_path(repo)) + "index";
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  unsigned char header[12];
  if (!in || std::fread(header, 1, sizeof header, in.get()) != sizeof header ||
      std::memcmp(header, "DIRC", 4) != 0) {
    return 0;
  }
  return std::size_t{header[8]} << 24 | std::size_t{header[9]} << 16 |
         std::size_t{header[10]} << 8 | std::size_t{header[11]};
}

unsigned int machine_threads() {
  const unsigned int n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxThreads);
}

// What identifies one version of the index file: writers replace it whole.
using FileStamp = WalkCut::Stamp;

bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
         a.ctime.tv_nsec == b.ctime.tv_nsec;
}

std::optional<FileStamp> stamp_of(const char* file) {
  struct stat st;
  if (file == nullptr || ::stat(file, &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool is_real_folder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder's path is handed to libgit2 as a pathspec pattern and as an ignore rule. Both read
// it literally only without glob characters, escapes, control characters, a leading "!" or "#"
// and trailing blanks.
bool literal_as_pattern(std::string_view path) {
  if (path.empty() || path.front() == '!' || path.front() == '#' || path.back() == ' ') {
    return false;
  }
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '*' || c == '?' || c == '[' || c == '\\';
  });
}

struct Folder {
  std::string path;
  std::size_t lo = 0, hi = 0;  // index entries below it
  std::size_t weight() const { return hi - lo; }
};

// Where a walk is cut: folders of the index, each walked on its own with itself as the one
// pattern, and the rest of the work tree in one walk. libgit2 limits a walk with one literal
// pattern to the paths that begin with it, and the pattern keeps the folder and what is below
// it; no path list is involved. A folder qualifies when it is a real folder in the work tree, is
// only a folder in the index, and its path reads literally as a pattern.
class Cut {
 public:
  Cut(std::string workdir, std::vector<std::string_view> paths)
      : workdir_(std::move(workdir)), paths_(std::move(paths)) {}

  std::vector<Folder> folders(unsigned int threads, std::size_t least) {
    std::vector<Folder> pieces = children("");
    std::vector<Folder> settled, ancestors;
    const std::size_t small_enough = paths_.size() / (threads * kPiecesPerThread) + 1;
    for (int round = 0; round < kMaxExpansions && !pieces.empty(); ++round) {
      auto heaviest = std::max_element(
          pieces.begin(), pieces.end(),
          [](const Folder& a, const Folder& b) { return a.weight() < b.weight(); });
      if (heaviest->weight() <= small_enough) break;
      if (!qualifies(*heaviest)) {
        pieces.erase(heaviest);  // walked with the rest
        continue;
      }
      auto inner = children(heaviest->path + "/");
      std::size_t below = 0;
      for (const auto& f : inner) below += f.weight();
      // The files directly in a cut-up folder go to the walk of the rest: a folder that is
      // mostly files is walked whole.
      if (below * 2 < heaviest->weight()) {
        settled.push_back(std::move(*heaviest));
        pieces.erase(heaviest);
        continue;
      }
      ancestors.push_back(std::move(*heaviest));
      pieces.erase(heaviest);
      pieces.insert(pieces.end(), std::make_move_iterator(inner.begin()),
                    std::make_move_iterator(inner.end()));
    }
    pieces.insert(pieces.end(), std::make_move_iterator(settled.begin()),
                  std::make_move_iterator(settled.end()));

    std::erase_if(pieces, [&](const Folder& f) { return f.weight() < least || !qualifies(f); });
    std::sort(pieces.begin(), pieces.end(),
              [](const Folder& a, const Folder& b) { return a.weight() > b.weight(); });
    if (pieces.size() > kMaxFolders) pieces.resize(kMaxFolders);
    keep_an_entry_in_every_ancestor(pieces, ancestors);
    // In the index's order, which the copy for the rest walk is taken in: by path, "x" would
    // come before "x-1" and "x.c", whose entries sort before those of "x/".
    std::sort(pieces.begin(), pieces.end(),
              [](const Folder& a, const Folder& b) { return a.lo < b.lo; });
    return pieces;
  }

 private:
  // The entries that begin with prefix, which sort together.
  std::pair<std::size_t, std::size_t> range_of(std::string_view prefix,
                                               std::size_t from = 0) const {
    const auto begin = paths_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto lo = std::lower_bound(begin, paths_.end(), prefix);
    const auto hi = std::partition_point(lo, paths_.end(),
                                         [&](std::string_view p) { return p.starts_with(prefix); });
    return {static_cast<std::size_t>(lo - paths_.begin()),
            static_cast<std::size_t>(hi - paths_.begin())};
  }

  bool has_entry(std::string_view path) const {
    return std::binary_search(paths_.begin(), paths_.end(), path);
  }

  bool qualifies(const Folder& f) {
    return literal_as_pattern(f.path) && !has_entry(f.path) && is_real_folder(workdir_ + f.path);
  }

  // The folders directly below prefix ("" or a folder's path and "/"), as the index has them.
  std::vector<Folder> children(const std::string& prefix) const {
    std::vector<Folder> out;
    auto [i, end] = range_of(prefix);
    while (i < end) {
      const std::string_view rest = paths_[i].substr(prefix.size());
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) {
        ++i;
        continue;
      }
      std::string path = prefix + std::string(rest.substr(0, slash));
      const auto [lo, hi] = range_of(path + "/", i);
      out.push_back(Folder{std::move(path), lo, hi});
      i = std::max(hi, i + 1);
    }
    return out;
  }

  // libgit2 walks into a work-tree folder only while the index holds something below it; the walk
  // of the rest goes without the entries of the cut folders, so each folder above one of them
  // must keep one of its own. Deepest first, so that what a lower one keeps counts higher up.
  void keep_an_entry_in_every_ancestor(std::vector<Folder>& cut,
                                       std::vector<Folder>& ancestors) const {
    std::sort(ancestors.begin(), ancestors.end(), [](const Folder& a, const Folder& b) {
      return std::count(a.path.begin(), a.path.end(), '/') >
             std::count(b.path.begin(), b.path.end(), '/');
    });
    for (const auto& a : ancestors) {
      const std::string prefix = a.path + "/";
      std::size_t taken = 0;
      auto lightest = cut.end();
      for (auto it = cut.begin(); it != cut.end(); ++it) {
        if (!it->path.starts_with(prefix)) continue;
        taken += it->weight();
        if (lightest == cut.end() || it->weight() < lightest->weight()) lightest = it;
      }
      if (lightest != cut.end() && taken == a.weight()) cut.erase(lightest);
    }
  }

  std::string workdir_;
  std::vector<std::string_view> paths_;
};

// Every field of an index entry that a status walk reads.
bool same_entry(const git_index_entry& a, const git_index_entry& b) {
  constexpr std::uint16_t kNameMask = 0x0fff;
  return a.ctime.seconds == b.ctime.seconds && a.ctime.nanoseconds == b.ctime.nanoseconds &&
         a.mtime.seconds == b.mtime.seconds && a.mtime.nanoseconds == b.mtime.nanoseconds &&
         a.dev == b.dev && a.ino == b.ino && a.mode == b.mode && a.uid == b.uid && a.gid == b.gid &&
         a.file_size == b.file_size && git_oid_equal(&a.id, &b.id) &&
         (a.flags & ~kNameMask) == (b.flags & ~kNameMask) &&
         (a.flags_extended & ~GIT_INDEX_ENTRY_UPTODATE) ==
             (b.flags_extended & ~GIT_INDEX_ENTRY_UPTODATE) &&
         std::strcmp(a.path, b.path) == 0;
}

// A split walk ready to run: the cut folders, and the handle for everything else.
struct Plan {
  std::vector<Folder> folders;
  git::Repository rest;  // used for that walk alone
  std::size_t outside = 0;
  std::optional<git_oid> checksum;
  std::string index_file;
  FileStamp stamp;
};

// The handle of the rest walk reads an index that holds only the entries outside the cut
// folders, copied from the loaded one, and ignores the cut folders, so that its walk steps over
// them without reading them. The copy has no time stamp of its own: libgit2 rechecks an entry
// that the index file is not older than, and with such an entry outside the folders the copy
// would answer differently, so there the walk is not split.
std::optional<Plan> make_plan(git_repository* main, git_index* index, const WalkOptions& options,
                              unsigned int threads) {
  const char* index_file = git_index_path(index);
  const std::optional<FileStamp> stamp = stamp_of(index_file);
  if (!stamp) return std::nullopt;
  // The index as it is now, which the other handles will read too.
  if (git_index_read(index, 0) != 0) return std::nullopt;
  if ((git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return std::nullopt;
  const std::size_t count = git_index_entrycount(index);
  if (count < options.split_from) return std::nullopt;
  std::vector<std::string_view> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr || e->path == nullptr) return std::nullopt;
    paths.emplace_back(e->path);
  }
  if (!std::is_sorted(paths.begin(), paths.end())) return std::nullopt;
  const char* workdir = git_repository_workdir(main);
  if (workdir == nullptr) return std::nullopt;

  Plan plan;
  plan.index_file = index_file;
  plan.stamp = *stamp;
  plan.folders = Cut(workdir, std::move(paths))
                     .folders(threads, std::max<std::size_t>(1, options.split_from / 64));
  std::size_t inside = 0;
  for (const auto& f : plan.folders) inside += f.weight();
  // Not worth a walk of its own per thread.
  if (plan.folders.empty() || inside * threads < count) return std::nullopt;

  git_index* raw = nullptr;
  if (git_index_new(&raw) != 0) return std::nullopt;
  git::Index copy(raw);
  const std::int32_t written = static_cast<std::int32_t>(stamp->mtime.tv_sec);
  // libgit2 may refuse or adjust an entry as it adds it (a path it rejects, a mode it
  // normalises, a file and a folder of one name): the copy must hold exactly what it was given.
  auto keep = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const git_index_entry* e = git_index_get_byindex(index, i);
      if (e->mode != GIT_FILEMODE_COMMIT && e->mtime.seconds >= written) return false;
      if (git_index_add(copy.get(), e) != 0) return false;
      const git_index_entry* added = git_index_get_byindex(copy.get(), plan.outside++);
      if (added == nullptr || !same_entry(*e, *added)) return false;
    }
    return true;
  };
  std::size_t at = 0;
  for (const auto& f : plan.folders) {
    if (!keep(at, f.lo)) return std::nullopt;
    at = f.hi;
  }
  if (!keep(at, count) || git_index_entrycount(copy.get()) != plan.outside) return std::nullopt;

  auto rest = open_again(main);
  if (!rest) return std::nullopt;
  if (git_repository_set_index(rest->get(), copy.get()) != 0) return std::nullopt;
  std::string rules;
  for (const auto& f : plan.folders) rules += "/" + f.path + "/\n";
  if (git_ignore_add_rule(rest->get(), rules.c_str()) != 0) return std::nullopt;
  plan.rest = std::move(*rest);
  if (const git_oid* sum = git_index_checksum(index)) plan.checksum = *sum;
  return plan;
}

// path is one of folders or below one.
bool at_or_below(std::string_view path, const std::unordered_set<std::string_view>& folders) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (folders.contains(path.substr(0, slash))) return true;
  }
  return folders.contains(path);
}

// libgit2's order of the work-tree side before it pairs the two sides: by the index's path, then
// by the kind of change.
const std::string& workdir_key(const StatusDelta& d) {
  return !d.old_file.path.empty() ? d.old_file.path : d.new_file.path;
}

// Pairs the two sides by path, as libgit2's status does without renames: an entry of both sides
// ORs their bits and keeps both deltas.
Entries pair_sides(Entries staged, Entries workdir) {
  std::stable_sort(workdir.begin(), workdir.end(), [](const StatusEntry& a, const StatusEntry& b) {
    const int c = workdir_key(*a.index_to_workdir).compare(workdir_key(*b.index_to_workdir));
    return c != 0 ? c < 0 : a.index_to_workdir->kind < b.index_to_workdir->kind;
  });
  Entries out;
  out.reserve(staged.size() + workdir.size());
  std::size_t i = 0, j = 0;
  while (i < staged.size() || j < workdir.size()) {
    int c = 0;
    if (j == workdir.size()) {
      c = -1;
    } else if (i == staged.size()) {
      c = 1;
    } else {
      c = staged[i].head_to_index->new_file.path.compare(
          workdir[j].index_to_workdir->old_file.path);
    }
    if (c < 0) {
      out.push_back(std::move(staged[i++]));
    } else if (c > 0) {
      out.push_back(std::move(workdir[j++]));
    } else {
      StatusEntry both = std::move(staged[i++]);
      both.status |= workdir[j].status;
      both.index_to_workdir = std::move(workdir[j++].index_to_workdir);
      out.push_back(std::move(both));
    }
  }
  return out;
}

bool index_unchanged(git_repository* repo, const std::optional<git_oid>& checksum) {
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo) != 0) return false;
  git::Index index(raw);
  const git_oid* sum = git_index_checksum(index.get());
  return sum != nullptr && checksum && git_oid_equal(sum, &*checksum);
}

// The walks of a plan on the threads' handles, the longest first. Nothing (and the caller walks
// once) when a walk fails or the index changed meanwhile: the parts would then belong to
// different versions of it.
std::optional<Entries> walk_plan(Handles& handles, Plan& plan, unsigned int threads,
                                 unsigned int flags) {
  struct Task {
    const Folder* folder = nullptr;  // null: the HEAD-to-index side, or the rest when rest is set
    bool rest = false;
    std::size_t weight = 0;
    Listed result;
  };
  std::vector<Task> tasks;
  auto add = [&](const Folder* folder, bool rest, std::size_t weight) {
    tasks.push_back(Task{.folder = folder, .rest = rest, .weight = weight, .result = Entries{}});
  };
  add(nullptr, true, plan.outside);
  // Comparing HEAD's trees with the index reads no work tree: a few times cheaper per entry.
  std::size_t all = plan.outside;
  for (const auto& f : plan.folders) all += f.weight();
  add(nullptr, false, all / 4);
  for (const auto& f : plan.folders) add(&f, false, f.weight());
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.weight > b.weight; });

  const auto repos = handles.take(threads);
  std::vector<char> used(repos.size(), 0);
  std::atomic<std::size_t> next{0};
  run_each(repos, [&](std::size_t worker, git_repository* repo) {
    for (std::size_t t = next++; t < tasks.size(); t = next++) {
      Task& task = tasks[t];
      if (task.rest) {
        task.result = walk_once(plan.rest.get(), GIT_STATUS_SHOW_WORKDIR_ONLY,
                                flags | GIT_STATUS_OPT_NO_REFRESH);
        continue;
      }
      used[worker] = 1;
      task.result = task.folder != nullptr
                        ? walk_once(repo, GIT_STATUS_SHOW_WORKDIR_ONLY, flags, &task.folder->path)
                        : walk_once(repo, GIT_STATUS_SHOW_INDEX_ONLY, flags);
    }
  });
  for (std::size_t i = 0; i < repos.size(); ++i) {
    if (used[i] && !index_unchanged(repos[i], plan.checksum)) return std::nullopt;
  }
  if (const auto now = stamp_of(plan.index_file.c_str()); !now || !same_stamp(*now, plan.stamp)) {
    return std::nullopt;
  }
  std::unordered_set<std::string_view> cut;
  for (const auto& f : plan.folders) cut.insert(f.path);

  Entries staged, workdir;
  for (auto& task : tasks) {
    if (!task.result) return std::nullopt;
    if (task.folder == nullptr && !task.rest) {
      staged = std::move(*task.result);
      continue;
    }
    for (auto& e : *task.result) {
      if (!e.index_to_workdir) return std::nullopt;
      if (task.rest && at_or_below(workdir_key(*e.index_to_workdir), cut)) continue;
      workdir.push_back(std::move(e));
    }
  }
  for (const auto& e : staged) {
    if (!e.head_to_index) return std::nullopt;
  }
  return pair_sides(std::move(staged), std::move(workdir));
}

WalkCut cut_of(Plan plan) {
  WalkCut cut;
  for (auto& f : plan.folders) cut.folders.push_back(std::move(f.path));
  cut.rest = std::move(plan.rest);
  cut.checksum = plan.checksum;
  cut.index_file = std::move(plan.index_file);
  cut.stamp = plan.stamp;
  return cut;
}

}  // namespace

unsigned int walk_threads(const WalkOptions& options) {
  return options.threads != 0 ? options.threads : machine_threads();
}

std::vector<std::string> split_folders(git_repository* repo, const WalkOptions& options) {
  std::vector<std::string> out;
  const unsigned int threads = walk_threads(options);
  if (threads <= 1) return out;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo) != 0) return out;
  git::Index index(raw);
  if (auto plan = make_plan(repo, index.get(), options, threads)) {
    for (auto& f : plan->folders) out.push_back(std::move(f.path));
  }
  return out;
}

bool WalkCut::index_unchanged(const std::vector<git_repository*>& handles) const {
  for (git_repository* repo : handles) {
    if (!brisenvolt::repo::index_unchanged(repo, checksum)) return false;
  }
  const auto now = stamp_of(index_file.c_str());
  return now && same_stamp(*now, stamp);
}

bool WalkCut::holds(std::string_view path) const {
  for (const auto& folder : folders) {
    if (path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/')) {
      return true;
    }
  }
  return false;
}

namespace {

std::expected<std::vector<StatusEntry>, EngineError> walk_libgit2(Handles& handles,
                                                                  unsigned int flags,
                                                                  const WalkOptions& options,
                                                                  std::optional<WalkCut>* cut) {
  if (options.stats != nullptr) *options.stats = WalkStats{};
  const unsigned int threads = walk_threads(options);
  auto once = [&] { return walk_once(handles.main(), GIT_STATUS_SHOW_INDEX_AND_WORKDIR, flags); };
  if (flags != kSplitFlags || threads <= 1 ||
      index_entries_on_disk(handles.main()) < options.split_from) {
    return once();
  }
  // Reading the index is a good part of each walk: the other handles read theirs while the
  // work tree is being cut.
  std::vector<std::jthread> preload;
  {
    const auto repos = handles.take(threads);
    for (std::size_t i = 1; i < repos.size(); ++i) {
      preload.emplace_back([repo = repos[i]] {
        git_index* raw = nullptr;
        if (git_repository_index(&raw, repo) == 0) git_index_free(raw);
      });
    }
  }
  git_index* raw = nullptr;
  if (git_repository_index(&raw, handles.main()) != 0) return once();
  git::Index index(raw);
  auto plan = make_plan(handles.main(), index.get(), options, threads);
  preload.clear();
  if (!plan) return once();
  auto merged = walk_plan(handles, *plan, threads, flags);
  if (!merged) return once();
  if (options.stats != nullptr) {
    *options.stats =
        WalkStats{.split = true, .folders = plan->folders.size(), .outside = plan->outside};
  }
  if (cut != nullptr) *cut = cut_of(std::move(*plan));
  return std::move(*merged);
}

}  // namespace

std::expected<std::vector<StatusEntry>, EngineError> list_status(git_repository* repo,
                                                                 unsigned int flags) {
  return walk_once(repo, GIT_STATUS_SHOW_INDEX_AND_WORKDIR, flags);
}

std::expected<std::vector<StatusEntry>, EngineError> walk_status(Handles& handles,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options,
                                                                 std::optional<WalkCut>* cut) {
  if (cut != nullptr) cut->reset();
  auto listed = walk_libgit2(handles, flags, options, cut);
  if (!listed && submodule_config_unreadable(listed.error())) {
    if (cut != nullptr) cut->reset();
    listed = status_without_submodule_config(handles.main(), flags);
  }
  if (!listed) return listed;
  if (auto ruled = apply_git_rules(handles.main(), *listed); !ruled) {
    return std::unexpected(ruled.error());
  }
  return listed;
}

std::optional<WalkCut> cut_work_tree(Handles& handles, const WalkOptions& options) {
  const unsigned int threads = walk_threads(options);
  if (threads <= 1) return std::nullopt;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, handles.main()) != 0) return std::nullopt;
  git::Index index(raw);
  WalkOptions any_size = options;
  any_size.split_from = 0;
  auto plan = make_plan(handles.main(), index.get(), any_size, threads);
  if (!plan) return std::nullopt;
  return cut_of(std::move(*plan));
}

std::expected<std::vector<StatusEntry>, EngineError> walk_status(git_repository* repo,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options) {
  Handles handles(repo);
  return walk_status(handles, flags, options);
}

}  // namespace brisenvolt::repo
