#pragma once
// The one owner of a folder listing.

#include <dirent.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::core {

// A folder's entries read one by one, "." and ".." skipped. Owns its descriptor; not for
// sharing between threads.
class Dir {
 public:
  struct Entry {
    std::string_view name;  // valid until the next call of next()
    unsigned char type;     // DT_*; DT_UNKNOWN when the file system does not tell
  };

  // Lists the folder that folder names, taking the descriptor.
  static std::expected<Dir, OsError> of(Fd folder);
  // Lists the folder behind a descriptor the caller keeps, from its start: a duplicate shares its
  // offset, which an earlier listing may have moved to the end.
  static std::expected<Dir, OsError> listing(int folder_fd);
  // Opens path as a folder (O_DIRECTORY and O_CLOEXEC, with extra flags such as O_NOFOLLOW).
  static std::expected<Dir, OsError> open(const std::string& path, int extra_flags = 0);

  // The listing's own descriptor, for the *at() calls on its names.
  int fd() const;
  // The next entry, or nullopt at the end or on a failed read (error() tells the two apart).
  std::optional<Entry> next();
  // The errno of the read that ended the listing; 0 at its real end.
  int error() const { return error_; }
  // The entry's type, read without following a link when the listing does not give it.
  std::expected<unsigned char, OsError> type_of(const Entry& entry) const;

 private:
  struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  explicit Dir(DIR* dir) : dir_(dir) {}
  std::unique_ptr<DIR, Closer> dir_;
  int error_ = 0;
};

// The names in the folder behind folder_fd (read from its start), without "." and "..".
std::expected<std::vector<std::string>, OsError> folder_names(int folder_fd);

}  // namespace brisenvolt::core
