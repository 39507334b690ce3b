#pragma once
// File tools that never follow a link where a link must not be followed: folders opened one name
// at a time from their parent, entries written and removed relative to a folder descriptor.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::core {

// A folder opened for the *at() calls, never through a link at its last name.
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder name in the folder dir (AT_FDCWD: name is a path), not followed if a link.
std::expected<Fd, OsError> open_folder_at(int dir, const char* name);

// Whether name in dir is a link (not followed); false when it cannot be read.
bool is_link_at(int dir, const char* name);

// Where a walk down a relative path stopped: the last folder opened and the path's last
// component in it, or, when error is set (an errno value), the name in dir that did not open as a
// folder.
struct PathWalk {
  Fd dir;
  std::string name;
  int error = 0;
};

// Opens root, then each folder on the way to the last component of relative_path, never
// following a link on the way; with create, the missing folders are made. Empty and "." names
// are skipped. Fails only when root cannot be opened or a folder cannot be made.
std::expected<PathWalk, OsError> walk_to_last(const std::string& root,
                                              std::string_view relative_path, bool create = false);

// The target of the link name in dir (AT_FDCWD: name is a path), however long.
std::expected<std::string, OsError> read_link_at(int dir, const char* name);

// path made absolute with every link, "." and ".." resolved.
std::expected<std::string, OsError> real_path(const std::string& path);

// Writes all of content to fd, retrying short and interrupted writes.
std::expected<void, OsError> write_all(int fd, std::string_view content);

// Reads fd to its end, or up to limit bytes.
std::expected<std::string, OsError> read_all(
    int fd, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Creates name in dir, which must not exist yet: a file with content and mode (before the
// umask), or, with link, a symbolic link whose target is content. The file is closed before
// this returns, and a failed close fails the call.
std::expected<void, OsError> create_entry_at(int dir, const char* name, std::string_view content,
                                             mode_t mode, bool link = false);

// Removes below the folder dir (rel, with a trailing "/", as keep sees it) every entry keep does
// not name, and every folder left empty. keep gets rel + the name, a folder's with a trailing
// "/"; a folder it names stays whole and unread. Links are removed, never followed. empty tells
// whether dir holds nothing any more. A null keep removes everything.
std::expected<void, OsError> remove_below(int dir, const std::string& rel,
                                          const std::function<bool(const std::string&)>& keep,
                                          bool& empty);

}  // namespace brisenvolt::core
