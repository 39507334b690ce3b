#pragma once
// Work-tree paths handled without ever following a link: deleting an untracked file, link or
// folder, looking at what stands at a path, and writing a file back from the index.

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <optional>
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

// The type bits (S_IFMT) of what stands at relative_path below workdir, read without following
// links; nullopt when nothing is there. A path whose folders pass through a link is refused.
std::expected<std::optional<mode_t>, EngineError> entry_type(const std::string& workdir,
                                                             std::string_view relative_path);

enum class EntryKind { File, Executable, Link };

// Puts content at relative_path below workdir as a file (or a link whose target is content).
// Missing folders are created; a path whose folders pass through a link is refused before
// anything is written. The new entry is written beside the old one and renamed over it, so a
// link or a hard-linked file standing there is replaced, never written through. A folder
// standing there is left alone and the write fails. Gives the new entry's metadata (all zero
// when it cannot be read back).
std::expected<struct stat, EngineError> write_worktree_entry(const std::string& workdir,
                                                             std::string_view relative_path,
                                                             std::string_view content,
                                                             EntryKind kind);

}  // namespace brisenvolt::repo
