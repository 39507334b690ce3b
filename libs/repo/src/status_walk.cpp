#include "status_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "git.hpp"
#include "handles.hpp"
#include "head_tree.hpp"

namespace brisenvolt::repo {
namespace {

constexpr unsigned int kStagedBits = 0x1F;
// Six or eight threads measured no faster than four on a 100k-file tree: the walks then wait on
// the kernel's path lookups and on one another's memory unmapping.
constexpr unsigned int kMaxThreads = 4;
// Enough parts that the walks end close together, few enough that the path lists stay short.
constexpr std::size_t kPiecesPerThread = 4;
constexpr int kMaxExpansions = 256;

StatusFile copy_file(const git_diff_file& f) {
  return StatusFile{.path = f.path != nullptr ? f.path : "", .id = f.id, .mode = f.mode};
}

std::optional<StatusDelta> copy_delta(const git_diff_delta* d) {
  if (d == nullptr) return std::nullopt;
  return StatusDelta{copy_file(d->old_file), copy_file(d->new_file)};
}

// One status list; paths, when given, limit it to exactly those paths and what is below them.
std::expected<std::vector<StatusEntry>, EngineError> walk_once(
    git_repository* repo, unsigned int flags, const std::vector<std::string>* paths) {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = flags;
  std::vector<char*> pointers;
  if (paths != nullptr) {
    opts.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    pointers.reserve(paths->size());
    for (const auto& p : *paths) pointers.push_back(const_cast<char*>(p.c_str()));
    opts.pathspec = git_strarray{pointers.data(), pointers.size()};
  }
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repo, &opts); rc != 0) return git::fail(rc);
  git::StatusList list(raw);
  const std::size_t count = git_status_list_entrycount(list.get());
  std::vector<StatusEntry> entries;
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

// libgit2 sorts a list with paired renames by the new path of the work-tree side, else of the
// index side; the merged parts are put in the same order.
const std::string& sort_key(const StatusEntry& e) {
  static const std::string kNone;
  if (e.index_to_workdir) return e.index_to_workdir->new_file.path;
  if (e.head_to_index) return e.head_to_index->new_file.path;
  return kNone;
}

void sort_entries(std::vector<StatusEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const StatusEntry& a, const StatusEntry& b) {
    return std::strcmp(sort_key(a).c_str(), sort_key(b).c_str()) < 0;
  });
}

// A part of the work tree: one file or folder, relative to the work tree, and the number of
// index entries at or below it.
struct Piece {
  std::string path;
  bool folder = false;  // in the index or the work tree; only index folders are split further
  std::size_t weight = 0;
};

// git's order: a folder sorts as its name followed by "/".
bool piece_less(const Piece& a, const Piece& b) {
  const std::string ka = a.folder ? a.path + "/" : a.path;
  const std::string kb = b.folder ? b.path + "/" : b.path;
  return ka < kb;
}

bool is_real_folder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Partition {
 public:
  Partition(std::string workdir, std::vector<std::string_view> index_paths, git_tree* head)
      : workdir_(std::move(workdir)), paths_(std::move(index_paths)), head_(head) {}

  // The work tree cut into about `parts` parts of similar index weight, in git's path order.
  // Empty when the work tree cannot be listed, or cannot be cut where it would have to be.
  std::vector<std::vector<std::string>> split(std::size_t parts) {
    std::vector<Piece> pieces;
    if (!children("", 0, paths_.size(), pieces)) return {};
    const std::size_t small_enough = paths_.size() / (parts * kPiecesPerThread) + 1;
    for (int round = 0; round < kMaxExpansions; ++round) {
      auto heaviest =
          std::max_element(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return (a.folder ? a.weight : 0) < (b.folder ? b.weight : 0);
          });
      if (heaviest == pieces.end() || !heaviest->folder || heaviest->weight <= small_enough) break;
      const std::string prefix = heaviest->path + "/";
      // A link or a file in its place in the work tree or in HEAD would be listed by none of
      // the inner paths: such a folder is walked as one piece.
      if (!is_real_folder(workdir_ + prefix) || head_holds_other_than_folder(heaviest->path)) {
        heaviest->folder = false;
        continue;
      }
      const auto [lo, hi] = range_of(prefix);
      std::vector<Piece> inner;
      if (!children(prefix, lo, hi, inner)) return {};
      const auto at = pieces.erase(heaviest);
      pieces.insert(at, inner.begin(), inner.end());
    }

    std::vector<std::vector<std::string>> out(std::min(parts, pieces.size()));
    std::size_t total = 0;
    for (const auto& p : pieces) total += std::max<std::size_t>(p.weight, 1);
    std::size_t before = 0;
    for (auto& p : pieces) {
      const std::size_t part = std::min(out.size() - 1, before * out.size() / total);
      before += std::max<std::size_t>(p.weight, 1);
      out[part].push_back(std::move(p.path));
    }
    std::erase_if(out, [](const auto& part) { return part.empty(); });
    return out;
  }

 private:
  // The index entries below prefix, which sort together.
  std::pair<std::size_t, std::size_t> range_of(const std::string& prefix) const {
    const auto lo = std::lower_bound(paths_.begin(), paths_.end(), std::string_view(prefix));
    auto hi = lo;
    while (hi != paths_.end() && hi->starts_with(prefix)) ++hi;
    return {static_cast<std::size_t>(lo - paths_.begin()),
            static_cast<std::size_t>(hi - paths_.begin())};
  }

  // The names directly below prefix: those of index entries [lo, hi), those in HEAD's tree (a
  // file deleted from the index and the work tree is listed from there) and those in the work
  // tree (untracked files).
  bool children(const std::string& prefix, std::size_t lo, std::size_t hi,
                std::vector<Piece>& out) const {
    std::unordered_map<std::string, bool> seen;  // name to whether it is a folder
    for (std::size_t i = lo; i < hi;) {
      const std::string_view rest = paths_[i].substr(prefix.size());
      const std::size_t slash = rest.find('/');
      const std::string_view name = rest.substr(0, slash);
      std::size_t j = i;
      while (j < hi && paths_[j].substr(prefix.size()).starts_with(name) &&
             (paths_[j].size() == prefix.size() + name.size() ||
              paths_[j][prefix.size() + name.size()] == '/')) {
        ++j;
      }
      out.push_back(Piece{.path = prefix + std::string(name),
                          .folder = slash != std::string_view::npos,
                          .weight = j - i});
      seen.emplace(name, slash != std::string_view::npos);
      i = j;
    }
    if (!head_names(prefix, seen, out)) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((workdir_ + prefix).c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* d = ::readdir(dir.get())) {
      const std::string_view name = d->d_name;
      if (name == "." || name == ".." || (prefix.empty() && name == ".git")) continue;
      if (seen.contains(std::string(name))) continue;
      const std::string path = prefix + std::string(name);
      out.push_back(Piece{.path = path, .folder = is_real_folder(workdir_ + path), .weight = 0});
    }
    std::sort(out.begin(), out.end(), piece_less);
    return true;
  }

  bool head_holds_other_than_folder(const std::string& path) const {
    if (head_ == nullptr) return false;
    git_tree_entry* raw = nullptr;
    if (git_tree_entry_bypath(&raw, head_, path.c_str()) != 0) return false;
    std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(raw, git_tree_entry_free);
    return git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE;
  }

  bool head_names(const std::string& prefix, std::unordered_map<std::string, bool>& seen,
                  std::vector<Piece>& out) const {
    if (head_ == nullptr) return true;
    git::Tree subtree;
    git_tree* tree = head_;
    if (!prefix.empty()) {
      git_tree_entry* raw = nullptr;
      const std::string folder = prefix.substr(0, prefix.size() - 1);
      if (git_tree_entry_bypath(&raw, head_, folder.c_str()) != 0) return true;  // not in HEAD
      std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(raw,
                                                                            git_tree_entry_free);
      if (git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE) return true;
      git_tree* raw_tree = nullptr;
      if (git_tree_lookup(&raw_tree, git_tree_owner(head_), git_tree_entry_id(entry.get())) != 0) {
        return false;
      }
      subtree.reset(raw_tree);
      tree = subtree.get();
    }
    const std::size_t count = git_tree_entrycount(tree);
    for (std::size_t i = 0; i < count; ++i) {
      const git_tree_entry* e = git_tree_entry_byindex(tree, i);
      const char* name = git_tree_entry_name(e);
      if (name == nullptr) continue;
      const bool folder = git_tree_entry_type(e) == GIT_OBJECT_TREE;
      const auto [at, added] = seen.emplace(name, folder);
      // A path list that names a file on one side and a folder on the other misses one of the
      // two in libgit2 1.8: such a tree is walked whole.
      if (!added && at->second != folder) return false;
      if (!added) continue;
      out.push_back(Piece{.path = prefix + name, .folder = folder, .weight = 0});
    }
    return true;
  }

  std::string workdir_;
  std::vector<std::string_view> paths_;
  git_tree* head_;  // may be null: no first commit yet
};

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

}  // namespace

std::vector<std::vector<std::string>> split_work_tree(git_repository* repo,
                                                      const WalkOptions& options) {
  const unsigned int threads = walk_threads(options);
  if (threads <= 1) return {};
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return {};
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo) != 0) return {};
  git::Index index(raw);
  const std::size_t count = git_index_entrycount(index.get());
  if (count < options.split_from) return {};
  std::vector<std::string_view> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* e = git_index_get_byindex(index.get(), i);
    if (e == nullptr || e->path == nullptr) return {};
    paths.emplace_back(e->path);
  }
  if (!std::is_sorted(paths.begin(), paths.end())) return {};
  auto head = head_tree(repo);
  if (!head) return {};
  auto parts = Partition(workdir, std::move(paths), head->get()).split(threads);
  if (parts.size() <= 1) return {};
  return parts;
}

namespace {

// Renames between HEAD and the index pair staged entries of any part: walk the staged paths
// again with pairing, and put what that walk says of them in place of the unpaired entries.
std::expected<void, EngineError> pair_staged_renames(git_repository* repo, unsigned int flags,
                                                     std::vector<StatusEntry>& entries) {
  std::vector<std::string> paths;
  std::unordered_set<std::string> keys;
  std::size_t staged = 0;
  for (const auto& e : entries) {
    if ((e.status & kStagedBits) == 0 || !e.head_to_index) continue;
    ++staged;
    keys.insert(sort_key(e));
    for (const auto* f : {&e.head_to_index->old_file, &e.head_to_index->new_file}) {
      if (!f->path.empty()) paths.push_back(f->path);
    }
  }
  if (staged < 2) return {};  // a rename needs a source and a target
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  auto again = walk_once(repo, flags, &paths);
  if (!again) return std::unexpected(again.error());
  std::erase_if(entries, [&](const StatusEntry& e) { return keys.contains(sort_key(e)); });
  // The path list also takes in what lies below a listed path (a file that became a folder);
  // the parts already hold those entries.
  for (auto& e : *again) {
    if ((e.status & kStagedBits) != 0 || keys.contains(sort_key(e))) {
      entries.push_back(std::move(e));
    }
  }
  return {};
}

std::expected<std::vector<StatusEntry>, EngineError> walk_split(
    Handles& handles, unsigned int flags, const std::vector<std::vector<std::string>>& parts) {
  const auto repos = handles.take(parts.size());
  if (repos.size() != parts.size()) return walk_once(handles.main(), flags, nullptr);

  const unsigned int part_flags = flags & ~GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
  using Result = std::expected<std::vector<StatusEntry>, EngineError>;
  std::vector<Result> results(parts.size());
  run_each(repos, [&](std::size_t i, git_repository* repo) {
    results[i] = walk_once(repo, part_flags, &parts[i]);
  });
  std::vector<StatusEntry> merged;
  for (auto& r : results) {
    if (!r) return std::unexpected(r.error());
    std::move(r->begin(), r->end(), std::back_inserter(merged));
  }
  if ((flags & GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX) != 0) {
    if (auto paired = pair_staged_renames(handles.main(), flags, merged); !paired) {
      return std::unexpected(paired.error());
    }
  }
  sort_entries(merged);
  return merged;
}

}  // namespace

unsigned int walk_threads(const WalkOptions& options) {
  return options.threads != 0 ? options.threads : machine_threads();
}

std::expected<std::vector<StatusEntry>, EngineError> walk_status(Handles& handles,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options) {
  // Reading the index is a good part of each walk: the other handles read theirs while the
  // work tree is being cut.
  std::vector<std::jthread> preload;
  const unsigned int threads = walk_threads(options);
  if (threads > 1 && index_entries_on_disk(handles.main()) >= options.split_from) {
    const auto repos = handles.take(threads);
    for (std::size_t i = 1; i < repos.size(); ++i) {
      preload.emplace_back([repo = repos[i]] {
        git_index* raw = nullptr;
        if (git_repository_index(&raw, repo) == 0) git_index_free(raw);
      });
    }
  }
  const auto parts = split_work_tree(handles.main(), options);
  preload.clear();
  if (parts.empty()) return walk_once(handles.main(), flags, nullptr);
  return walk_split(handles, flags, parts);
}

std::expected<std::vector<StatusEntry>, EngineError> walk_status(git_repository* repo,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options) {
  Handles handles(repo);
  return walk_status(handles, flags, options);
}

}  // namespace brisenvolt::repo
