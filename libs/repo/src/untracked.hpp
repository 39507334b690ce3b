#pragma once
// Deleting an untracked file, link or folder below the work tree without ever following a link.

#include <expected>
#include <string>
#include <string_view>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Deletes what relative_path names below workdir (a trailing "/" is allowed). Every folder on
// the way is opened without following links, links are removed as links, and a folder is
// refused untouched when it holds a repository of its own or reaches into another device. A path
// that no longer exists is done already.
std::expected<void, EngineError> remove_untracked(const std::string& workdir,
                                                  std::string_view relative_path);

}  // namespace brisenvolt::repo
