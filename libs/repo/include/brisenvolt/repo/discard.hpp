#pragma once
// Throwing away the unstaged changes of a list of paths.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Every given path lands in exactly one list, in input order, as it was received.
struct DiscardResult {
  std::vector<std::string> discarded;
  std::vector<std::pair<std::string, std::string>> failed;  // path, display text of the reason
  friend bool operator==(const DiscardResult&, const DiscardResult&) = default;
};

// Per path: a conflicted file is refused; an untracked file, link or folder is deleted (links are
// removed as links, never followed, no other device is entered, and a folder holding a repository
// of its own is refused untouched); a changed file is restored from the index entry of exactly
// that name, through its checkout filters, while the index is locked (a lock held elsewhere fails
// the path before the file is touched). Changes are read as git reads them: an entry outside the
// sparse checkout has none, and one added with intent to add goes back to its empty content. A
// path inside the repository's git folder, a file whose filter driver only the git program runs,
// and a file whose folder has been replaced by an untracked file or a folder with contents in the
// file's place are refused untouched. Fails as a whole only when the repository cannot be opened
// or has no work tree.
std::expected<DiscardResult, EngineError> discard_files(
    const std::string& repo_path, const std::vector<std::string>& relative_paths);

}  // namespace brisenvolt::repo
