/*
 * Provides helpers that work relative to an open folder descriptor: opening folders, walking a
 * relative path one folder at a time, reading links and whole descriptors, creating a file or link
 * that must not exist yet, and emptying a tree. The walk and the removal move from one open folder
 * to the next with openat and fstatat, so each name is resolved against a folder already held.
 * Each failure becomes an OsError built from errno right after the failing call.
 */
#include "brisenvolt/core/files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "brisenvolt/core/dir.hpp"

namespace brisenvolt::core {

std::expected<Fd, OsError> open_folder_at(int dir, const char* name) {
  Fd fd(::openat(dir, name, kFolderFlags));
  if (!fd) return std::unexpected(last_os_error());
  return fd;
}

bool is_link_at(int dir, const char* name) {
  struct stat st;
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens each folder of relative_path below root and stops before the last name, returning that
// folder's descriptor and the name. Example: "a//./b/file" opens a, then b, and returns b with
// name "file". A path ending in "/" returns an empty name.
std::expected<PathWalk, OsError> walk_to_last(const std::string& root,
                                              std::string_view relative_path, bool create) {
  auto top = open_folder_at(AT_FDCWD, root.c_str());
  if (!top) return std::unexpected(top.error());
  PathWalk walk{std::move(*top), {}, 0};
  std::string_view rest = relative_path;
  for (;;) {
    const auto slash = rest.find('/');
    walk.name.assign(rest.substr(0, slash));
    if (slash == std::string_view::npos) return walk;
    rest.remove_prefix(slash + 1);
    // Empty names from doubled slashes and "." names are skipped without opening anything.
    if (walk.name.empty() || walk.name == ".") continue;
    Fd next(::openat(walk.dir.get(), walk.name.c_str(), kFolderFlags));
    if (!next && errno == ENOENT && create) {
      // EEXIST is accepted so that a folder made by someone else between the failed open and
      // mkdirat is simply opened below.
      if (::mkdirat(walk.dir.get(), walk.name.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(last_os_error());
      }
      next.reset(::openat(walk.dir.get(), walk.name.c_str(), kFolderFlags));
    }
    if (!next) {
      // A failed folder is still a returned walk: error holds errno and name the component that
      // did not open. The call itself fails only when root does not open or mkdirat fails.
      walk.error = errno;
      return walk;
    }
    walk.dir = std::move(next);
  }
}

std::expected<std::string, OsError> read_link_at(int dir, const char* name) {
  // The buffer starts at 256 bytes and grows fourfold: a 1000-byte target fills 256, then fits in
  // 1024.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return std::unexpected(last_os_error());
    // A target that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 4);
  }
}

std::expected<std::string, OsError> real_path(const std::string& path) {
  // realpath with a null buffer allocates the result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) return std::unexpected(last_os_error());
  return std::string(resolved.get());
}

std::expected<void, OsError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      // Interrupted writes are retried, and a short write continues from the first byte not yet
      // written.
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Stops at end of file or once limit bytes are read. With limit 70000 the first read asks for
// 65536 bytes and the second for 4464.
std::expected<std::string, OsError> read_all(int fd, std::size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<void, OsError> create_entry_at(int dir, const char* name, std::string_view content,
                                             mode_t mode, bool link) {
  if (link) {
    if (::symlinkat(std::string(content).c_str(), dir, name) != 0) {
      return std::unexpected(last_os_error());
    }
    return {};
  }
  // O_EXCL makes an existing name fail with EEXIST rather than be overwritten.
  Fd fd(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(last_os_error());
  if (auto r = write_all(fd.get(), content); !r) return r;
  // close is checked because some write errors are reported only when the file is closed.
  if (fd.close() != 0) return std::unexpected(last_os_error());
  return {};
}

// Removes everything below dir except what keep accepts, and sets empty to whether nothing was
// left. keep sees rel plus the name, with a trailing "/" for folders. A kept folder is neither
// read nor removed. Links are removed as links, since fstatat does not follow them.
std::expected<void, OsError> remove_below(int dir, const std::string& rel,
                                          const std::function<bool(const std::string&)>& keep,
                                          bool& empty) {
  auto names = folder_names(dir);
  if (!names) return std::unexpected(names.error());
  empty = true;
  for (const auto& name : *names) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed since the listing is skipped.
      if (errno == ENOENT) continue;
      return std::unexpected(last_os_error());
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (keep) {
      if (const std::string path = rel + name + (folder ? "/" : ""); keep(path)) {
        empty = false;
        continue;
      }
    }
    if (!folder) {
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        return std::unexpected(last_os_error());
      }
      continue;
    }
    auto sub = open_folder_at(dir, name.c_str());
    if (!sub) return std::unexpected(sub.error());
    bool sub_empty = false;
    // Without keep no path is ever asked for, so none is built.
    const std::string sub_rel = keep ? rel + name + "/" : std::string();
    if (auto r = remove_below(sub->get(), sub_rel, keep, sub_empty); !r) return r;
    // A folder is removed only when everything in it was removed.
    if (!sub_empty) {
      empty = false;
    } else if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
      return std::unexpected(last_os_error());
    }
  }
  return {};
}

}  // namespace brisenvolt::core
