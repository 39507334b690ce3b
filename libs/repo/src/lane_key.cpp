#include "brisenvolt/repo/lane_key.hpp"

#include <filesystem>
#include <system_error>

#include "git.hpp"

namespace brisenvolt::repo {

std::optional<std::string> lane_key(const std::string& path) {
  git::ensure_init();
  if (!git::passable(path)) return std::nullopt;
  git::Buf found;
  if (git_repository_discover(&found.buf, path.c_str(), 1, nullptr) != 0) return std::nullopt;
  // Discovery resolves the start and a `.git` file's target, but not a `.git` that is itself a
  // link.
  std::error_code ec;
  auto canonical = std::filesystem::canonical(found.buf.ptr, ec);
  if (ec) return std::string(found.buf.ptr);
  return canonical.string();
}

}  // namespace brisenvolt::repo
