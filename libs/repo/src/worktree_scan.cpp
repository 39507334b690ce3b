#include "worktree_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::repo {
namespace {

constexpr std::uint32_t kModeBits = 0777;

// The id of the empty blob: an entry of size 0 with another id was smudged by its writer, which
// could not trust its stat data.
constexpr std::uint8_t kEmptyBlob[20] = {0xe6, 0x9d, 0xe2, 0x9b, 0xb2, 0xd1, 0xd6,
                                         0x43, 0x4b, 0x8b, 0x29, 0xae, 0x77, 0x5a,
                                         0xd8, 0xc2, 0xe4, 0x8c, 0x53, 0x91};

std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// A folder standing where the index has a file is the file's deletion, unless it is a repository:
// git then compares the repository's HEAD, which the core does not.
bool holds_git(int fd, const char* name) {
  const std::string inner = std::string(name) + "/.git";
  struct stat st;
  return ::fstatat(fd, inner.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::uint32_t stat_mode(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return file_mode::kLink;
  if (S_ISDIR(st.st_mode)) return file_mode::kFolder;
  return (st.st_mode & 0100) != 0 ? file_mode::kExecutable : file_mode::kFile;
}

// One folder's listing, read straight from the kernel in large pieces.
class Listing {
 public:
  explicit Listing(int fd) : fd_(fd) {}
  // The next name and its type (DT_*), or false at the end; error() tells an end from a failure.
  bool next(const char*& name, unsigned char& type) {
    while (at_ >= filled_) {
      const ssize_t n = ::getdents64(fd_, buffer_, sizeof buffer_);
      if (n <= 0) {
        if (n < 0) error_ = errno;
        return false;
      }
      filled_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    auto* d = reinterpret_cast<struct dirent64*>(buffer_ + at_);
    at_ += d->d_reclen;
    name = d->d_name;
    type = d->d_type;
    return true;
  }
  int error() const { return error_; }

 private:
  int fd_;
  alignas(struct dirent64) char buffer_[32 * 1024];
  std::size_t filled_ = 0, at_ = 0;
  int error_ = 0;
};

}  // namespace

Check check_entry(const IndexEntry& e, const struct stat& st, const CoreConfig& config,
                  std::int64_t index_mtime) {
  const std::uint32_t type = e.mode() & S_IFMT;
  if (type == S_IFREG) {
    if (S_ISLNK(st.st_mode)) return Check::TypeChange;
    if (!S_ISREG(st.st_mode)) return Check::Unsure;
    // Only the owner's execute bit counts as a change of mode.
    if (config.filemode && ((e.mode() ^ st.st_mode) & 0100) != 0) {
      return e.size() == 0 && st.st_size > 0 ? Check::ModeChanged : Check::Modified;
    }
  } else if (type == S_IFLNK) {
    if (S_ISREG(st.st_mode)) return Check::TypeChange;
    if (!S_ISLNK(st.st_mode)) return Check::Unsure;
  } else {
    return Check::Unsure;
  }
  // A size of 0 in the index is not trusted: writers leave it so when they never stat()ed the
  // file, or when they could not tell it from a change.
  const bool size_changed = e.size() != low32(st.st_size);
  if (size_changed && e.size() != 0) return Check::Modified;
  // git compares whole seconds (it is not built to use nanoseconds), and uid, gid, inode and
  // ctime only as core.checkstat and core.trustctime say.
  bool changed = size_changed || e.mtime_sec() != low32(st.st_mtim.tv_sec);
  if (config.trust_ctime && config.check_stat) changed |= e.ctime_sec() != low32(st.st_ctim.tv_sec);
  if (config.check_stat) {
    changed |= e.uid() != static_cast<std::uint32_t>(st.st_uid) ||
               e.gid() != static_cast<std::uint32_t>(st.st_gid) ||
               e.ino() != low32(static_cast<std::int64_t>(st.st_ino));
  }
  if (e.size() == 0 && std::memcmp(e.id(), kEmptyBlob, sizeof kEmptyBlob) != 0) changed = true;
  if (changed) return Check::Hash;
  // Racily clean: written in the same second as the index (or later), the file may have changed
  // again without changing its stat data.
  if (index_mtime != 0 && low32(index_mtime) <= e.mtime_sec()) return Check::Hash;
  return Check::Clean;
}

std::uint32_t work_tree_mode(const IndexEntry& entry, const struct stat& st,
                             const CoreConfig& config) {
  std::uint32_t mode = stat_mode(st);
  // Without core.filemode libgit2 keeps the index's permission bits on the work tree's side.
  if (!config.filemode && (mode & kModeBits) != (entry.mode() & kModeBits)) {
    mode = (mode & ~kModeBits) | (entry.mode() & kModeBits);
  }
  return mode;
}

WorktreeScan::WorktreeScan(const IndexFile& index, const IndexFolders& folders,
                           const CoreConfig& config, std::string workdir, std::size_t chunk)
    : index_(index),
      folders_(folders),
      config_(config),
      workdir_(std::move(workdir)),
      seen_(folders.folders().size(), Seen::Missing),
      state_(index.entries().size(), Check::Clean) {
  if (index.stamp()) index_mtime_ = index.stamp()->mtime.tv_sec;
  chunk = std::max<std::size_t>(chunk, 1);
  // Pieces of at most chunk files each; small folders share a task.
  std::vector<Piece> current;
  std::size_t weight = 0;
  auto flush = [&] {
    if (!current.empty()) tasks_.push_back(std::move(current));
    current.clear();
    weight = 0;
  };
  const auto count = static_cast<std::uint32_t>(folders.folders().size());
  for (std::uint32_t f = 0; f < count; ++f) {
    const FolderChild* begin = folders.children_begin(f);
    const FolderChild* end = folders.children_end(f);
    const auto total = static_cast<std::uint32_t>(end - begin);
    std::uint32_t first = 0;
    std::size_t files = 0;
    bool list = true;
    for (std::uint32_t c = 0; c < total; ++c) {
      if (begin[c].folder) continue;
      if (++files < chunk) continue;
      current.push_back(Piece{f, first, c + 1, list});
      list = false;
      first = c + 1;
      flush();
      files = 0;
    }
    if (list || files > 0) {
      current.push_back(Piece{f, first, total, list});
      weight += files + 1;
      if (weight >= chunk) flush();
    }
  }
  flush();
  outputs_.resize(tasks_.size());
}

namespace {

// The folders a task holds open, the innermost last. A folder is opened from its parent's
// descriptor when the task holds that, so that the kernel looks up one name instead of walking
// the whole path (many threads walking the same leading folders slow one another down), and a
// link is never followed on the way.
class OpenFolders {
 public:
  OpenFolders(const IndexFolders& folders, const std::string& workdir)
      : folders_(folders), workdir_(workdir) {}
  OpenFolders(const OpenFolders&) = delete;
  OpenFolders& operator=(const OpenFolders&) = delete;

  // Folder f's descriptor, or -1 with the failure's errno in error.
  int open(std::uint32_t f, int& error) {
    while (!open_.empty() && !holds(open_.back().folder, f)) open_.pop_back();
    if (!open_.empty() && open_.back().folder == f) {
      error = open_.back().error;
      return open_.back().fd.get();
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = -1;
    const std::string_view path = folders_.folders()[f].path;
    if (f == 0) {
      fd = ::open(workdir_.c_str(), kFlags);  // the root may be reached through links
    } else if (!open_.empty() && open_.back().folder == folders_.folders()[f].parent &&
               open_.back().fd) {
      fd = ::openat(open_.back().fd.get(), std::string(base_name(path)).c_str(),
                    kFlags | O_NOFOLLOW);
    } else {
      fd = ::open((workdir_ + std::string(path)).c_str(), kFlags | O_NOFOLLOW);
    }
    error = fd < 0 ? errno : 0;
    open_.push_back(Open{f, core::Fd(fd), error});
    return fd;
  }

 private:
  struct Open {
    std::uint32_t folder;
    core::Fd fd;
    int error;
  };
  // Folder a is f or one of its ancestors.
  bool holds(std::uint32_t a, std::uint32_t f) const {
    for (;; f = folders_.folders()[f].parent) {
      if (f == a) return true;
      if (f == 0) return false;
    }
  }

  const IndexFolders& folders_;
  const std::string& workdir_;
  std::vector<Open> open_;
};

}  // namespace

void WorktreeScan::run(std::size_t i) {
  Output& out = outputs_[i];
  OpenFolders open(folders_, workdir_);
  for (const Piece& piece : tasks_[i]) {
    int error = 0;
    const int fd = open.open(piece.folder, error);
    if (fd < 0 && (piece.folder == 0 || !(missing(error) || error == ELOOP))) {
      if (!out.unsure) {
        out.unsure = workdir_ + std::string(folders_.folders()[piece.folder].path) + ": " +
                     core::os_error(error).message;
      }
    }
    if (fd >= 0 && piece.list) list_folder(fd, piece.folder, out);
    check_files(fd, piece, out);
  }
}

void WorktreeScan::list_folder(int fd, std::uint32_t folder, Output& out) {
  ++out.counts.listed;
  Listing listing(fd);
  const char* name = nullptr;
  unsigned char type = DT_UNKNOWN;
  while (listing.next(name, type)) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // git never looks into a folder's own ".git", nor lists it.
    if (std::strcmp(name, ".git") == 0) continue;
    const FolderChild* child = folders_.find_child(folder, name);
    if (child != nullptr && !child->folder) continue;  // a tracked file: its entry decides
    struct stat st;
    bool stated = false;
    if (type == DT_UNKNOWN || (child == nullptr && type != DT_DIR)) {
      ++out.counts.stated;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      stated = true;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (child != nullptr) {
      seen_[child->index] = type == DT_DIR ? Seen::Folder : Seen::Other;
      if (type == DT_DIR) continue;
      // A file or link where the index has a folder: the folder's entries are deleted, and the
      // file is a new name.
      if (!stated) {
        ++out.counts.stated;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      }
    }
    if (type == DT_DIR) {
      out.untracked.push_back(Untracked{folder, name, file_mode::kFolder});
    } else if (type == DT_REG || type == DT_LNK) {
      out.untracked.push_back(Untracked{folder, name, stat_mode(st)});
    }
    // Sockets, fifos and devices are not listed, by git or libgit2.
  }
  if (listing.error() != 0 && !out.unsure) {
    out.unsure = workdir_ + std::string(folders_.folders()[folder].path) + ": " +
                 core::os_error(listing.error()).message;
  }
}

void WorktreeScan::check_files(int fd, const Piece& piece, Output& out) {
  const FolderChild* children = folders_.children_begin(piece.folder);
  const auto& entries = index_.entries();
  const bool sparse_present_counts =
      config_.sparse_checkout && !config_.expect_files_outside_patterns;
  for (std::uint32_t c = piece.first; c < piece.last; ++c) {
    if (children[c].folder) continue;
    const std::uint32_t e = children[c].index;
    const IndexEntry& entry = entries[e];
    // Assume-unchanged entries are never looked at.
    if (entry.assume_valid() || (entry.skip_worktree() && !sparse_present_counts)) {
      state_[e] = Check::Skipped;
      continue;
    }
    struct stat st;
    int error = fd < 0 ? ENOENT : 0;
    // A file's name ends its entry's path, which the index keeps NUL-terminated.
    const char* name = folders_.name(children[c]).data();
    if (fd >= 0) {
      ++out.counts.stated;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
    }
    if (error != 0) {
      if (!missing(error) && error != ELOOP) {
        if (!out.unsure) out.unsure = std::string(entry.path()) + ": " + core::os_error(error).message;
        state_[e] = Check::Unsure;
        continue;
      }
      // A skip-worktree entry whose file is absent is what a sparse checkout expects.
      state_[e] = entry.skip_worktree() ? Check::Skipped : Check::Deleted;
      continue;
    }
    // Present, a skip-worktree entry of a sparse checkout is an ordinary one (git clears the bit).
    if (entry.mode() == file_mode::kGitlink) {
      // A folder is the submodule's; a file or a link in its place is a type change.
      if (S_ISDIR(st.st_mode)) {
        state_[e] = Check::Gitlink;
      } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        state_[e] = Check::TypeChange;
        out.modes.emplace_back(e, work_tree_mode(entry, st, config_));
      } else {
        state_[e] = Check::Unsure;
        if (!out.unsure) {
          out.unsure = std::string(entry.path()) + ": neither a folder, a file nor a link";
        }
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      state_[e] = holds_git(fd, name) ? Check::Unsure : Check::Deleted;
      if (state_[e] == Check::Unsure && !out.unsure) {
        out.unsure = std::string(entry.path()) + ": a repository stands where the index has a file";
      }
      continue;
    }
    if (entry.intent_to_add()) {
      state_[e] = Check::IntentToAdd;
      out.modes.emplace_back(e, stat_mode(st));
      continue;
    }
    state_[e] = check_entry(entry, st, config_, index_mtime_);
    if (state_[e] == Check::Unsure && !out.unsure) {
      out.unsure = std::string(entry.path()) + ": neither a file nor a link";
    }
    if (state_[e] != Check::Clean) out.modes.emplace_back(e, work_tree_mode(entry, st, config_));
  }
}

ScanResult WorktreeScan::finish() {
  ScanResult result;
  const auto& folders = folders_.folders();
  std::vector<std::uint8_t> real(folders.size(), 0);
  real[0] = 1;
  for (std::size_t f = 1; f < folders.size(); ++f) {
    real[f] = real[folders[f].parent] && seen_[f] == Seen::Folder;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> modes;
  for (Output& out : outputs_) {
    if (out.unsure && !result.unsure) result.unsure = std::move(out.unsure);
    result.counts.listed += out.counts.listed;
    result.counts.stated += out.counts.stated;
    for (Untracked& u : out.untracked) {
      if (real[u.folder]) result.untracked.push_back(std::move(u));
    }
    modes.insert(modes.end(), out.modes.begin(), out.modes.end());
  }
  std::sort(modes.begin(), modes.end());
  // Below a link or a file, as seen from the root, a path does not exist, whatever lstat()
  // found by following the link.
  for (std::uint32_t f = 0; f < folders.size(); ++f) {
    if (real[f]) continue;
    for (const FolderChild* c = folders_.children_begin(f); c != folders_.children_end(f); ++c) {
      if (!c->folder && state_[c->index] != Check::Skipped) state_[c->index] = Check::Deleted;
    }
  }
  auto mode = modes.begin();
  const auto count = static_cast<std::uint32_t>(state_.size());
  for (std::uint32_t e = 0; e < count; ++e) {
    const Check check = state_[e];
    if (check == Check::Clean || check == Check::Skipped) continue;
    while (mode != modes.end() && mode->first < e) ++mode;
    const bool has_mode = check != Check::Deleted && mode != modes.end() && mode->first == e;
    result.checks.push_back(EntryCheck{e, check, has_mode ? mode->second : 0});
  }
  return result;
}

}  // namespace brisenvolt::repo
