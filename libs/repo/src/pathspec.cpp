#include "pathspec.hpp"

#include <algorithm>

namespace brisenvolt::repo {

std::string literal_pathspec(std::string_view relative_path) {
  std::string out;
  out.reserve(relative_path.size() + 4);
  const std::size_t last_kept = relative_path.find_last_not_of(' ');
  for (std::size_t i = 0; i < relative_path.size(); ++i) {
    const char c = relative_path[i];
    // A leading "!" would make the entry a negation and a leading "#" a comment; trailing blanks
    // would be trimmed.
    const bool lead = i == 0 && (c == '!' || c == '#');
    const bool trailing_blank = c == ' ' && (last_kept == std::string_view::npos || i > last_kept);
    if (c == '*' || c == '?' || c == '[' || c == '\\' || lead || trailing_blank) out += '\\';
    out += c;
  }
  // libgit2 matches a folder by prefix only when the entry has no pattern characters; an escaped
  // one has them, so the folder's contents are matched explicitly.
  if (out.size() != relative_path.size() && out.ends_with('/')) out += '*';
  return out;
}

std::vector<std::vector<char*>> exact_path_lists(std::span<const std::string* const> paths) {
  std::vector<std::vector<char*>> lists;
  for (std::size_t first = 0; first < paths.size();) {
    std::vector<char*>& list = lists.emplace_back();
    for (; first < paths.size(); ++first) {
      const std::string& path = *paths[first];
      const bool extends = std::any_of(list.begin(), list.end(), [&](const char* listed) {
        return path.starts_with(listed);
      });
      if (extends) break;
      list.push_back(const_cast<char*>(path.c_str()));
    }
  }
  return lists;
}

std::optional<EngineMessage> refuse_repo_path(std::string_view p) {
  auto refused = [&](std::string_view why) {
    return EngineMessage{"repo path `" + std::string(p) + "` " + std::string(why)};
  };
  if (p.empty()) return EngineMessage{"repo path should not be empty"};
  if (p.front() == '/') return refused("should be relative");
  const std::string_view first = p.substr(0, p.find('/'));
  if (first == ".") return refused("should not start with `.`");
  if (first == "..") return refused("should not start with `..`");
  if (p.find('\0') != std::string_view::npos) return EngineMessage{std::string(kNulText)};
  // Further down, a "." or ".." would name another place than the path reads as, or leave the
  // work tree.
  for (std::string_view rest = p.substr(first.size());;) {
    if (rest.empty()) break;
    rest.remove_prefix(1);
    const std::string_view name = rest.substr(0, rest.find('/'));
    if (name == "." || name == "..") return refused("should not contain `.` or `..`");
    rest.remove_prefix(name.size());
  }
  return std::nullopt;
}

}  // namespace brisenvolt::repo
