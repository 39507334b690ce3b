#include "worktree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "index_lock.hpp"

namespace brisenvolt::repo {
namespace {

using Result = std::expected<void, EngineError>;

std::unexpected<EngineError> os_failure() { return std::unexpected<EngineError>(os_error(errno)); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int close() { return ::close(std::exchange(fd_, -1)); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in a folder, read once, without "." and "..".
std::expected<std::vector<std::string>, EngineError> names_in(int dir_fd) {
  const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return os_failure();
  Dir dir(::fdopendir(dup_fd));
  if (!dir) {
    ::close(dup_fd);
    return os_failure();
  }
  // The duplicate shares its offset with dir_fd, which an earlier pass may have read to the end.
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return os_failure();
  return names;
}

// Refuses, before anything is removed, a tree that holds a repository of its own or reaches into
// another device; links are not followed.
Result check_tree(int dir_fd, dev_t dev) {
  auto names = names_in(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    if (name == ".git") {
      return std::unexpected<EngineError>(
          EngineMessage{"cannot discard a folder that holds a git repository"});
    }
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
    if (!S_ISDIR(st.st_mode)) continue;
    if (st.st_dev != dev) {
      return std::unexpected<EngineError>(
          EngineMessage{"cannot discard a folder that reaches into another device"});
    }
    Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
    if (!sub) return os_failure();
    if (auto r = check_tree(sub.get(), dev); !r) return r;
  }
  return {};
}

// Removes everything below dir_fd: links and files are unlinked, folders emptied and removed.
Result empty_tree(int dir_fd) {
  auto names = names_in(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
      if (!sub) return os_failure();
      if (auto r = empty_tree(sub.get()); !r) return r;
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return os_failure();
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return os_failure();
    }
  }
  return {};
}

// Removes below dir_fd (the folder rel, with a trailing "/") what keep does not name, and the
// folders left empty; empty tells whether dir_fd holds nothing any more.
Result clean_tree(int dir_fd, const std::string& rel,
                  const std::function<bool(const std::string&)>& keep, bool& empty) {
  auto names = names_in(dir_fd);
  if (!names) return std::unexpected(names.error());
  empty = true;
  for (const auto& name : *names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return os_failure();
    }
    const bool folder = S_ISDIR(st.st_mode);
    const std::string path = rel + name + (folder ? "/" : "");
    if (keep(path)) {
      empty = false;
      continue;
    }
    if (!folder) {
      if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
      continue;
    }
    Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
    if (!sub) return os_failure();
    bool sub_empty = false;
    if (auto r = clean_tree(sub.get(), path, keep, sub_empty); !r) return r;
    if (!sub_empty) {
      empty = false;
    } else if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) {
      return os_failure();
    }
  }
  return {};
}

bool is_link_at(int dir_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Where a walk down a relative path stopped: the last folder opened and the name in it that is
// the path's last component, or, when error is set, the folder on the way that did not open.
struct Walk {
  Fd dir;
  std::string name;
  int error = 0;
};

// Opens each folder on the way to the last component of relative_path without following links,
// creating the missing ones when asked. Empty and "." names are skipped.
std::expected<Walk, EngineError> walk_to_last(const std::string& workdir,
                                              std::string_view relative_path, bool create = false) {
  Walk walk{Fd(::open(workdir.c_str(), kDirFlags)), {}, 0};
  if (!walk.dir) return os_failure();
  std::string_view rest = relative_path;
  for (;;) {
    const auto slash = rest.find('/');
    walk.name.assign(rest.substr(0, slash));
    if (slash == std::string_view::npos) return walk;
    rest.remove_prefix(slash + 1);
    if (walk.name.empty() || walk.name == ".") continue;
    Fd next(::openat(walk.dir.get(), walk.name.c_str(), kDirFlags));
    if (!next && errno == ENOENT && create) {
      if (::mkdirat(walk.dir.get(), walk.name.c_str(), 0777) != 0 && errno != EEXIST) {
        return os_failure();
      }
      next = Fd(::openat(walk.dir.get(), walk.name.c_str(), kDirFlags));
    }
    if (!next) {
      walk.error = errno;
      return walk;
    }
    walk.dir = std::move(next);
  }
}

std::unexpected<EngineError> through_link(std::string_view relative_path) {
  return std::unexpected<EngineError>(EngineMessage{"repo path `" + std::string(relative_path) +
                                                    "` passes through a symbolic link"});
}

Result write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Creates the entry under the name tmp in dir_fd.
Result create_entry(int dir_fd, const std::string& tmp, std::string_view content, EntryKind kind) {
  if (kind == EntryKind::Link) {
    if (::symlinkat(std::string(content).c_str(), dir_fd, tmp.c_str()) != 0) return os_failure();
    return {};
  }
  const mode_t mode = kind == EntryKind::Executable ? 0777 : 0666;
  Fd fd(::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return os_failure();
  if (auto r = write_all(fd.get(), content); !r) return r;
  // A failed close can be the first report of a write that did not reach the disk.
  if (fd.close() != 0) return os_failure();
  return {};
}

}  // namespace

std::expected<std::optional<mode_t>, EngineError> entry_type(const std::string& workdir,
                                                             std::string_view relative_path) {
  auto walk = walk_to_last(workdir, relative_path);
  if (!walk) return std::unexpected(walk.error());
  if (walk->error != 0) {
    if (is_link_at(walk->dir.get(), walk->name)) return through_link(relative_path);
    if (walk->error == ENOENT || walk->error == ENOTDIR) return std::nullopt;
    return std::unexpected<EngineError>(os_error(walk->error));
  }
  struct stat st;
  if (::fstatat(walk->dir.get(), walk->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return os_failure();
  }
  return st.st_mode & S_IFMT;
}

EngineMessage folder_in_the_way(std::string_view relative_path) {
  return EngineMessage{"cannot restore `" + std::string(relative_path) +
                       "`: a folder that is not empty stands in its place"};
}

std::expected<bool, EngineError> folder_holds_anything(const std::string& workdir,
                                                       std::string_view relative_path) {
  auto walk = walk_to_last(workdir, relative_path);
  if (!walk) return std::unexpected(walk.error());
  if (walk->error != 0) return std::unexpected<EngineError>(os_error(walk->error));
  Fd dir(::openat(walk->dir.get(), walk->name.c_str(), kDirFlags));
  if (!dir) return os_failure();
  auto names = names_in(dir.get());
  if (!names) return std::unexpected(names.error());
  return !names->empty();
}

std::expected<struct stat, EngineError> write_worktree_entry(const std::string& workdir,
                                                             std::string_view relative_path,
                                                             std::string_view content,
                                                             EntryKind kind,
                                                             const std::string& temp_folder) {
  auto walk = walk_to_last(workdir, relative_path, true);
  if (!walk) return std::unexpected(walk.error());
  if (walk->error != 0) {
    if (is_link_at(walk->dir.get(), walk->name)) return through_link(relative_path);
    return std::unexpected<EngineError>(os_error(walk->error));
  }
  const int dir = walk->dir.get();
  struct stat there;
  if (::fstatat(dir, walk->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(there.st_mode) && ::unlinkat(dir, walk->name.c_str(), AT_REMOVEDIR) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) {
      return std::unexpected<EngineError>(folder_in_the_way(relative_path));
    }
    return os_failure();
  }
  Fd temp(::open(temp_folder.c_str(), kDirFlags));
  if (!temp) return os_failure();
  const std::string tmp = temporary_name();
  Result made = create_entry(temp.get(), tmp, content, kind);
  if (made && ::renameat(temp.get(), tmp.c_str(), dir, walk->name.c_str()) != 0) {
    if (errno == EXDEV) {
      // Another file system: the entry can only be made in its place.
      ::unlinkat(temp.get(), tmp.c_str(), 0);
      if (::unlinkat(dir, walk->name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
      made = create_entry(dir, walk->name, content, kind);
      if (!made) return std::unexpected(made.error());
    } else {
      made = os_failure();
    }
  }
  if (!made) {
    ::unlinkat(temp.get(), tmp.c_str(), 0);
    return std::unexpected(made.error());
  }
  // Read after the rename, which changes the entry's ctime. The entry is in place by now, so a
  // failure here leaves the metadata unknown (all zero) rather than failing the write.
  struct stat st {};
  if (::fstatat(dir, walk->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
  return st;
}

namespace {

// relative_path without trailing "/", refused unless every component is a plain name.
std::expected<std::string_view, EngineError> plain_path(std::string_view relative_path) {
  while (relative_path.size() > 1 && relative_path.back() == '/') relative_path.remove_suffix(1);
  for (std::string_view rest = relative_path;;) {
    const auto slash = rest.find('/');
    const auto name = rest.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
      return std::unexpected<EngineError>(EngineMessage{"repo path `" + std::string(relative_path) +
                                                        "` is not a plain relative path"});
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return relative_path;
}

// Removes relative_path below workdir: a file or link at once, a folder after it passed the
// checks, by clean (which gives whether the folder is empty then) and, when empty, itself.
Result remove_at(const std::string& workdir, std::string_view relative_path,
                 const std::function<Result(int, bool&)>& clean) {
  auto plain = plain_path(relative_path);
  if (!plain) return std::unexpected(plain.error());
  relative_path = *plain;
  auto walk = walk_to_last(workdir, relative_path);
  if (!walk) return std::unexpected(walk.error());
  if (walk->error != 0) {
    if (walk->error == ENOENT) return {};
    return std::unexpected<EngineError>(os_error(walk->error));
  }
  const Fd& parent = walk->dir;
  const std::string& name = walk->name;

  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Result{} : os_failure();
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
    return {};
  }
  struct stat parent_st;
  if (::fstat(parent.get(), &parent_st) != 0) return os_failure();
  if (st.st_dev != parent_st.st_dev) {
    return std::unexpected<EngineError>(
        EngineMessage{"cannot discard a folder that reaches into another device"});
  }
  Fd dir(::openat(parent.get(), name.c_str(), kDirFlags));
  if (!dir) return os_failure();
  if (auto r = check_tree(dir.get(), st.st_dev); !r) return r;
  bool empty = false;
  if (auto r = clean(dir.get(), empty); !r) return r;
  if (empty && ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) return os_failure();
  return {};
}

}  // namespace

Result remove_untracked(const std::string& workdir, std::string_view relative_path) {
  return remove_at(workdir, relative_path, [](int dir, bool& empty) {
    empty = true;
    return empty_tree(dir);
  });
}

Result clean_untracked_folder(const std::string& workdir, std::string_view relative_path,
                              const std::function<bool(const std::string&)>& keep) {
  auto plain = plain_path(relative_path);
  if (!plain) return std::unexpected(plain.error());
  const std::string rel = std::string(*plain) + "/";
  return remove_at(workdir, *plain,
                   [&](int dir, bool& empty) { return clean_tree(dir, rel, keep, empty); });
}

}  // namespace brisenvolt::repo
