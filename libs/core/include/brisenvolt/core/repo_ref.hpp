#pragma once
// A registered entry, or a repository found in a group, and its JSON form.

#include <expected>
#include <string>
#include <string_view>

#include "brisenvolt/json/writer.hpp"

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

inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// Writes {"id","path","display_name","kind"}. Fails, writing nothing useful, when the path is not
// valid UTF-8; the caller then drops the whole reply.
std::expected<void, std::string> serialize_repo_ref(json::Writer& out, const RepoRef& ref);

// The last component of a path, or the whole path when it has none (a root).
std::string_view last_component(std::string_view path);

}  // namespace brisenvolt::core
