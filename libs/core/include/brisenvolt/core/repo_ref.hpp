#pragma once
// A registered entry, or a repository found in a group.

#include <string>
#include <string_view>

namespace brisenvolt::core {

enum class RepoKind { Repo, Group };

// "repo" or "group".
std::string_view repo_kind_text(RepoKind kind);
// Exactly "group" is a group; every other text is a repository.
RepoKind repo_kind_from_column(std::string_view text);

struct RepoRef {
  std::string id;
  std::string path;  // the folder's path bytes; may be non-UTF-8 when it comes from the disk
  std::string display_name;
  RepoKind kind = RepoKind::Repo;
  friend bool operator==(const RepoRef&, const RepoRef&) = default;
};

// Why a RepoRef has no JSON form: its path is not valid UTF-8.
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// The last component of a path, or the whole path when it has none (a root).
std::string_view last_component(std::string_view path);

}  // namespace brisenvolt::core
