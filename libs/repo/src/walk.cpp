#include "walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "brisenvolt/core/path.hpp"

namespace brisenvolt::repo {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

std::unexpected<EngineError> os_failure(int number = errno) {
  return std::unexpected<EngineError>(os_error(number));
}

std::string join(const std::string& folder, const char* name) {
  std::string out;
  out.reserve(folder.size() + 1 + std::strlen(name));
  out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::expected<void, EngineError> find_repos(const std::string& root, const std::string& folder,
                                            std::vector<std::string>& found) {
  // An explicit stack: a deep tree must not be able to exhaust the thread's stack. Children are
  // pushed in reverse, so folders are still met in listing order, as a recursive walk meets them.
  std::vector<std::string> pending{folder};
  std::vector<std::string> children;
  bool first = true;
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    const bool is_root = first && core::compare_paths(dir, root) == 0;
    // Below the first folder, refuse to open a link that replaced a folder after its listing.
    const int fd =
        ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW));
    first = false;
    if (fd < 0) return os_failure();
    struct stat st;
    if (!is_root && ::fstatat(fd, ".git", &st, 0) == 0) {
      ::close(fd);
      found.push_back(std::move(dir));
      continue;
    }
    Dir listing(::fdopendir(fd));
    if (!listing) {
      const int number = errno;
      ::close(fd);
      return os_failure(number);
    }
    children.clear();
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(listing.get());
      if (entry == nullptr) {
        if (errno != 0) return os_failure();
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
          std::strcmp(name, ".git") == 0) {
        continue;
      }
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(listing.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return os_failure();
        }
        is_dir = S_ISDIR(st.st_mode);
      }
      if (is_dir) children.push_back(join(dir, name));
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  return {};
}

}  // namespace brisenvolt::repo
