/*
 * Carries out work-tree changes through folder descriptors that core::walk_to_last reaches without
 * following links, so each step acts on an opened parent folder instead of resolving a path again.
 * entry_type and folder_holds_anything only look at what stands at a path. write_worktree_entry
 * builds the new entry in a separate folder and renames it into place, falling back to writing in
 * place across file systems. remove_untracked and clean_untracked_folder share remove_at: it trims
 * and checks the path with plain_path, refuses a cross-device or nested-repository tree through
 * check_tree, then runs the caller's clean step and removes the folder if that left it empty.
 */
#include "worktree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <utility>

#include "brisenvolt/core/dir.hpp"
#include "brisenvolt/core/files.hpp"
#include "index_lock.hpp"
#include "pathspec.hpp"

namespace brisenvolt::repo {
namespace {

using Result = std::expected<void, EngineError>;
using core::Fd;
using core::kFolderFlags;

// Reads errno when called, so it must follow the failing system call directly; any call in between
// could change errno.
std::unexpected<EngineError> os_failure() { return std::unexpected<EngineError>(core::last_os_error()); }

// Turns a core result into one that carries EngineError. The if constexpr lets one template serve
// both void results, which have no value to move, and valued ones.
template <typename T>
std::expected<T, EngineError> engine(std::expected<T, core::OsError> r) {
  if (!r) return std::unexpected<EngineError>(std::move(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// Refuses, before anything is removed, a tree that holds a repository of its own or reaches into
// another device; links are not followed.
Result check_tree(int dir_fd, dev_t dev) {
  // Recurses through every subfolder before the caller removes anything. A ".git" anywhere below,
  // or a mount point at any depth, therefore refuses the whole tree.
  auto names = core::folder_names(dir_fd);
  if (!names) return std::unexpected<EngineError>(names.error());
  for (const auto& name : *names) {
    // A ".git" of any type counts, whether it is a file or a folder.
    if (name == ".git") {
      return std::unexpected<EngineError>(
          EngineMessage{"cannot discard a folder that holds a git repository"});
    }
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW a link to a folder reads as a link, not S_ISDIR. It is skipped here
    // and never entered.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
    if (!S_ISDIR(st.st_mode)) continue;
    // dev is the top folder's device, passed down unchanged, so every level is compared with that
    // one device.
    if (st.st_dev != dev) {
      return std::unexpected<EngineError>(
          EngineMessage{"cannot discard a folder that reaches into another device"});
    }
    auto sub = core::open_folder_at(dir_fd, name.c_str());
    if (!sub) return std::unexpected<EngineError>(sub.error());
    if (auto r = check_tree(sub->get(), dev); !r) return r;
  }
  return {};
}

// create defaults to false, so only the writer creates missing folders on the way.
std::expected<core::PathWalk, EngineError> walk_to_last(const std::string& workdir,
                                                        std::string_view relative_path,
                                                        bool create = false) {
  return engine(core::walk_to_last(workdir, relative_path, create));
}

std::unexpected<EngineError> through_link(std::string_view relative_path) {
  return std::unexpected<EngineError>(EngineMessage{"repo path `" + std::string(relative_path) +
                                                    "` passes through a symbolic link"});
}

// Creates the entry under the name tmp in dir_fd.
Result create_entry(int dir_fd, const std::string& tmp, std::string_view content, EntryKind kind) {
  // Executable asks for 0777 and File or Link for 0666; the last argument asks for a link whose
  // target is content.
  const mode_t mode = kind == EntryKind::Executable ? 0777 : 0666;
  return engine(core::create_entry_at(dir_fd, tmp.c_str(), content, mode, kind == EntryKind::Link));
}

}  // namespace

std::expected<std::optional<mode_t>, EngineError> entry_type(const std::string& workdir,
                                                             std::string_view relative_path) {
  auto walk = walk_to_last(workdir, relative_path);
  if (!walk) return std::unexpected(walk.error());
  if (walk->error != 0) {
    // Before reporting a missing or non-folder step, checks whether the step where the walk
    // stopped is a link. A path through a link is then refused instead of reading as absent.
    if (core::is_link_at(walk->dir.get(), walk->name.c_str())) return through_link(relative_path);
    if (walk->error == ENOENT || walk->error == ENOTDIR) return std::nullopt;
    return std::unexpected<EngineError>(os_error(walk->error));
  }
  struct stat st;
  if (::fstatat(walk->dir.get(), walk->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return os_failure();
  }
  // Keeps only the type bits, so callers compare against S_IFREG, S_IFDIR or S_IFLNK.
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
  auto folder = core::open_folder_at(walk->dir.get(), walk->name.c_str());
  if (!folder) return std::unexpected<EngineError>(folder.error());
  auto dir = core::Dir::of(std::move(*folder));
  if (!dir) return std::unexpected<EngineError>(dir.error());
  // Reading a single entry decides the answer. A null next() means either the end or a failure,
  // and error() tells the two apart.
  if (dir->next()) return true;
  if (dir->error() != 0) return std::unexpected<EngineError>(os_error(dir->error()));
  return false;
}

std::expected<struct stat, EngineError> write_worktree_entry(const std::string& workdir,
                                                             std::string_view relative_path,
                                                             std::string_view content,
                                                             EntryKind kind,
                                                             const std::string& temp_folder) {
  // create is true, so folders missing on the way are made.
  auto walk = walk_to_last(workdir, relative_path, true);
  if (!walk) return std::unexpected(walk.error());
  if (walk->error != 0) {
    if (core::is_link_at(walk->dir.get(), walk->name.c_str())) return through_link(relative_path);
    return std::unexpected<EngineError>(os_error(walk->error));
  }
  const int dir = walk->dir.get();
  struct stat there;
  // Only a folder is removed here, and only when empty. For a non-empty folder, rmdir fails with
  // ENOTEMPTY or EEXIST (POSIX allows either), which becomes the refusal message.
  if (::fstatat(dir, walk->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(there.st_mode) && ::unlinkat(dir, walk->name.c_str(), AT_REMOVEDIR) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) {
      return std::unexpected<EngineError>(folder_in_the_way(relative_path));
    }
    return os_failure();
  }
  // temp_folder is opened relative to the current directory when it is not absolute.
  auto opened = core::open_folder_at(AT_FDCWD, temp_folder.c_str());
  if (!opened) return std::unexpected<EngineError>(opened.error());
  const Fd temp = std::move(*opened);
  const std::string tmp = temporary_name();
  Result made = create_entry(temp.get(), tmp, content, kind);
  // Within one file system the rename replaces the old entry in a single step. EXDEV means
  // temp_folder and the target folder lie on different devices.
  if (made && ::renameat(temp.get(), tmp.c_str(), dir, walk->name.c_str()) != 0) {
    if (errno == EXDEV) {
      // Another file system: the entry can only be made in its place.
      ::unlinkat(temp.get(), tmp.c_str(), 0);
      // ENOENT is acceptable: nothing stood there to remove.
      if (::unlinkat(dir, walk->name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
      made = create_entry(dir, walk->name, content, kind);
      if (!made) return std::unexpected(made.error());
    } else {
      // Turning made into the failure sends control to the cleanup below, which removes the
      // temporary entry.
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
  // The reset discards anything a failed fstatat may have written, keeping the promised all-zero
  // metadata.
  if (::fstatat(dir, walk->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
  return st;
}

namespace {

// relative_path without trailing "/". Whoever calls, a path that the check of page paths refuses
// never reaches a removal.
std::expected<std::string_view, EngineError> plain_path(std::string_view relative_path) {
  while (relative_path.size() > 1 && relative_path.back() == '/') relative_path.remove_suffix(1);
  // Trailing slashes are trimmed first, so "a/b//" is checked and used as "a/b"; a lone "/" is
  // kept as it is.
  if (refuse_repo_path(relative_path)) {
    return std::unexpected<EngineError>(EngineMessage{"repo path `" + std::string(relative_path) +
                                                      "` is not a plain relative path"});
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
    // ENOENT on the way means the path is already gone, which counts as done; ENOTDIR and other
    // errors are reported.
    if (walk->error == ENOENT) return {};
    return std::unexpected<EngineError>(os_error(walk->error));
  }
  const Fd& parent = walk->dir;
  const std::string& name = walk->name;

  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that vanished between the walk and this stat is success too.
    return errno == ENOENT ? Result{} : os_failure();
  }
  if (!S_ISDIR(st.st_mode)) {
    // A file or a link is unlinked as itself; a link's target is never touched.
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
    return {};
  }
  struct stat parent_st;
  // Compares the folder with its parent's device, so a mount point at the path itself is refused.
  // check_tree then covers the levels below.
  if (::fstat(parent.get(), &parent_st) != 0) return os_failure();
  if (st.st_dev != parent_st.st_dev) {
    return std::unexpected<EngineError>(
        EngineMessage{"cannot discard a folder that reaches into another device"});
  }
  auto opened = core::open_folder_at(parent.get(), name.c_str());
  if (!opened) return std::unexpected<EngineError>(opened.error());
  const Fd dir = std::move(*opened);
  // The whole tree is checked before clean runs, so a refusal leaves everything in place.
  if (auto r = check_tree(dir.get(), st.st_dev); !r) return r;
  bool empty = false;
  if (auto r = clean(dir.get(), empty); !r) return r;
  // clean sets empty; a folder it leaves holding anything stays.
  if (empty && ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) return os_failure();
  return {};
}

}  // namespace

Result remove_untracked(const std::string& workdir, std::string_view relative_path) {
  return remove_at(workdir, relative_path, [](int dir, bool& empty) {
    // An empty prefix and no keep function are passed, and remove_below reports through empty
    // whether the folder can go.
    return engine(core::remove_below(dir, "", nullptr, empty));
  });
}

Result clean_untracked_folder(const std::string& workdir, std::string_view relative_path,
                              const std::function<bool(const std::string&)>& keep) {
  auto plain = plain_path(relative_path);
  if (!plain) return std::unexpected(plain.error());
  // The prefix lets keep see paths relative to workdir, for example "build/" for "build".
  // remove_at runs plain_path again on the already trimmed path and finds nothing more to strip.
  const std::string rel = std::string(*plain) + "/";
  return remove_at(workdir, *plain,
                   [&](int dir, bool& empty) {
                     // rel and keep are captured by reference; this is sound because remove_at
                     // calls the lambda before returning.
                     return engine(core::remove_below(dir, rel, keep, empty));
                   });
}

}  // namespace brisenvolt::repo
