#include "walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "brisenvolt/core/dir.hpp"
#include "brisenvolt/core/path.hpp"

namespace brisenvolt::repo {
namespace {

std::string join(const std::string& folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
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
    core::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW)));
    first = false;
    if (!fd) return std::unexpected<EngineError>(core::last_os_error());
    struct stat st;
    if (!is_root && ::fstatat(fd.get(), ".git", &st, 0) == 0) {
      found.push_back(std::move(dir));
      continue;
    }
    auto listing = core::Dir::of(std::move(fd));
    if (!listing) return std::unexpected<EngineError>(listing.error());
    children.clear();
    while (const auto entry = listing->next()) {
      if (entry->name == ".git") continue;
      auto type = listing->type_of(*entry);
      if (!type) return std::unexpected<EngineError>(type.error());
      if (*type == DT_DIR) children.push_back(join(dir, entry->name));
    }
    if (listing->error() != 0) return std::unexpected<EngineError>(os_error(listing->error()));
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  return {};
}

}  // namespace brisenvolt::repo
