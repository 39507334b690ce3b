/*
 * Converts RepoKind to and from its column text and takes the last name of a path.
 */
#include "brisenvolt/core/repo_ref.hpp"

namespace brisenvolt::core {

std::string_view repo_kind_text(RepoKind kind) {
  return kind == RepoKind::Group ? "group" : "repo";
}

// Any text other than "group" reads as Repo.
RepoKind repo_kind_from_column(std::string_view text) {
  return text == "group" ? RepoKind::Group : RepoKind::Repo;
}

std::string_view last_component(std::string_view path) {
  auto end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  auto trimmed = path.substr(0, end);
  const auto slash = trimmed.rfind('/');
  auto name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // When no usable name remains, as for "/", "" or "a/..", the path is returned unchanged. "a/b/"
  // gives "b".
  if (name.empty() || name == "." || name == "..") return path;
  return name;
}

}  // namespace brisenvolt::core
