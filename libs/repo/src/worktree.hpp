#pragma once
// Work-tree paths handled without ever following a link: deleting an untracked file, link or
// folder, looking at what stands at a path, and writing a file back from the index.

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <functional>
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

// Removes from the untracked folder at relative_path below workdir what git clean -d (without
// -x) would: every file and link that keep does not name, and every folder left empty, the
// folder itself included; a folder that keep names stays whole and unread. keep gets a path
// relative to workdir, a folder's with a trailing "/". Links are removed, never followed; a tree
// that holds a repository of its own or reaches into another device is refused untouched. What
// stands there now that is not a folder is removed as remove_untracked removes it.
std::expected<void, EngineError> clean_untracked_folder(
    const std::string& workdir, std::string_view relative_path,
    const std::function<bool(const std::string&)>& keep);

// The type bits (S_IFMT) of what stands at relative_path below workdir, read without following
// links; nullopt when nothing is there. A path whose folders pass through a link is refused.
std::expected<std::optional<mode_t>, EngineError> entry_type(const std::string& workdir,
                                                             std::string_view relative_path);

// The refusal to restore relative_path over a folder that holds anything.
EngineMessage folder_in_the_way(std::string_view relative_path);

// Whether the folder at relative_path below workdir (not followed if a link) holds any entry.
std::expected<bool, EngineError> folder_holds_anything(const std::string& workdir,
                                                       std::string_view relative_path);

enum class EntryKind { File, Executable, Link };

// Puts content at relative_path below workdir as a file (or a link whose target is content).
// Missing folders are created; a path whose folders pass through a link is refused before
// anything is written. The new entry is written in temp_folder (the git folder, where no status
// list sees it) and renamed over the old one, so a link or a hard-linked file standing there is
// replaced, never written through, and a crash leaves no partial file in the work tree. Only
// where the two folders lie on different file systems is the entry written in its place, after
// the old one is removed. An empty folder standing there is removed first; one that holds
// anything is left alone and the write fails. Gives the new entry's metadata (all zero when it
// cannot be read back).
std::expected<struct stat, EngineError> write_worktree_entry(const std::string& workdir,
                                                             std::string_view relative_path,
                                                             std::string_view content,
                                                             EntryKind kind,
                                                             const std::string& temp_folder);

}  // namespace brisenvolt::repo
