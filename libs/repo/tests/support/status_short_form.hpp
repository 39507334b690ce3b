#pragma once
// git's short form of a status list: "1 XY path" for a change, "? path" for an untracked name,
// "u path" for a conflict; for the engine's entries and for git's own `git status --porcelain=v2
// -z` output, so that the two can be compared line by line.

#include <git2.h>

#include <string>
#include <vector>

#include "status_walk.hpp"

namespace brisenvolt::repo::testing {

// The lines of one entry. An intent-to-add entry whose file is there is git's ".A".
inline std::vector<std::string> short_form(const StatusEntry& e) {
  const unsigned s = e.status;
  const std::string& path =
      e.index_to_workdir ? e.index_to_workdir->old_file.path : e.head_to_index->new_file.path;
  if ((s & GIT_STATUS_CONFLICTED) != 0) return {"u " + path};
  const char x = (s & GIT_STATUS_INDEX_NEW)          ? 'A'
                 : (s & GIT_STATUS_INDEX_MODIFIED)   ? 'M'
                 : (s & GIT_STATUS_INDEX_DELETED)    ? 'D'
                 : (s & GIT_STATUS_INDEX_TYPECHANGE) ? 'T'
                                                     : '.';
  const char y = (s & GIT_STATUS_WT_DELETED)      ? 'D'
                 : e.intent_to_add                ? 'A'
                 : (s & GIT_STATUS_WT_MODIFIED)   ? 'M'
                 : (s & GIT_STATUS_WT_TYPECHANGE) ? 'T'
                                                  : '.';
  std::vector<std::string> out;
  if (x != '.' || y != '.') out.push_back(std::string("1 ") + x + y + " " + path);
  if ((s & GIT_STATUS_WT_NEW) != 0 && !e.intent_to_add) out.push_back("? " + path);
  return out;
}

// The lines of `git status --porcelain=v2 -z --no-renames` output, in its order.
inline std::vector<std::string> parse_porcelain_v2(const std::string& out) {
  std::vector<std::string> lines;
  auto field_end = [](const std::string& line, int fields) {
    std::size_t at = 0;
    for (int i = 0; i < fields; ++i) at = line.find(' ', at) + 1;
    return at;
  };
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\0', start);
    const std::string line = out.substr(start, end - start);
    start = end == std::string::npos ? out.size() : end + 1;
    if (line.starts_with("1 ")) {
      lines.push_back("1 " + line.substr(2, 2) + " " + line.substr(field_end(line, 8)));
    } else if (line.starts_with("u ")) {
      lines.push_back("u " + line.substr(field_end(line, 10)));
    } else if (line.starts_with("? ")) {
      lines.push_back(line);
    } else {
      lines.push_back("unexpected: " + line);
    }
  }
  return lines;
}

}  // namespace brisenvolt::repo::testing
