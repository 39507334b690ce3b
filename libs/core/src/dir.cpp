/*
 * Lists a folder's entries through a DIR stream built on a descriptor, skipping "." and "..", and
 * keeps any read error for the caller to check once next returns nothing. of hands the descriptor
 * to fdopendir; listing works on a duplicate so the caller's descriptor stays open, and rewinds it
 * so a descriptor read before is listed from the start. type_of uses the type readdir gave and,
 * only when that is unknown, asks fstatat without following links.
 */
#include "brisenvolt/core/dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace brisenvolt::core {

std::expected<Dir, OsError> Dir::of(Fd folder) {
  DIR* dir = ::fdopendir(folder.get());
  if (dir == nullptr) return std::unexpected(last_os_error());
  // Ownership passes to the DIR stream only after fdopendir succeeds, so on failure folder still
  // holds the descriptor.
  folder.release();
  return Dir(dir);
}

std::expected<Dir, OsError> Dir::listing(int folder_fd) {
  // The duplicate shares its file offset with folder_fd, so without the rewind below a second
  // listing of the same descriptor would see no names.
  Fd copy(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return std::unexpected(last_os_error());
  auto dir = of(std::move(copy));
  if (dir) ::rewinddir(dir->dir_.get());
  return dir;
}

std::expected<Dir, OsError> Dir::open(const std::string& path, int extra_flags) {
  Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags));
  if (!folder) return std::unexpected(last_os_error());
  return of(std::move(folder));
}

int Dir::fd() const { return ::dirfd(dir_.get()); }

std::optional<Dir::Entry> Dir::next() {
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first; error_ stays
    // 0 at a plain end.
    errno = 0;
    const dirent* e = ::readdir(dir_.get());
    if (e == nullptr) {
      error_ = errno;
      return std::nullopt;
    }
    const char* name = e->d_name;
    // Only "." and ".." are skipped; other names that start with a dot are returned.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return Entry{name, e->d_type};
  }
}

std::expected<unsigned char, OsError> Dir::type_of(const Entry& entry) const {
  // Some file systems report DT_UNKNOWN, and only then is the entry looked up.
  if (entry.type != DT_UNKNOWN) return entry.type;
  struct stat st;
  // The name is NUL-terminated: it points into the listing's own record.
  if (::fstatat(fd(), entry.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(last_os_error());
  }
  return S_ISDIR(st.st_mode)    ? DT_DIR
         : S_ISREG(st.st_mode)  ? DT_REG
         : S_ISLNK(st.st_mode)  ? DT_LNK
         : S_ISFIFO(st.st_mode) ? DT_FIFO
         : S_ISSOCK(st.st_mode) ? DT_SOCK
         : S_ISCHR(st.st_mode)  ? DT_CHR
         : S_ISBLK(st.st_mode)  ? DT_BLK
                                : DT_UNKNOWN;
}

std::expected<std::vector<std::string>, OsError> folder_names(int folder_fd) {
  auto dir = Dir::listing(folder_fd);
  if (!dir) return std::unexpected(dir.error());
  std::vector<std::string> names;
  while (const auto e = dir->next()) names.emplace_back(e->name);
  // next also returns nothing on a read error, so the end of the loop alone does not mean the
  // listing was complete.
  if (dir->error() != 0) return std::unexpected(os_error(dir->error()));
  return names;
}

}  // namespace brisenvolt::core
