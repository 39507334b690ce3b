#pragma once
// Work-tree paths handled without ever following a link: deleting an untracked file, link or
// folder, and clearing the way before a file is restored from the index.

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

// Before libgit2 writes relative_path back from the index: refuses a path whose folders pass
// through a link (the write would land outside the work tree), and removes a link that stands
// where the file belongs, so the restore replaces it instead of writing through it. Missing
// folders are left to the restore to create.
std::expected<void, EngineError> clear_way_for_restore(const std::string& workdir,
                                                       std::string_view relative_path);

}  // namespace brisenvolt::repo
