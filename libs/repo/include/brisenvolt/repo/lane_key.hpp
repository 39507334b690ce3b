#pragma once
// Which repository a path belongs to, found without opening it: what tells two paths of one
// repository (`R`, `R/`, `R/sub`, a link to R) from paths of two. Cheap enough to run before a
// command is queued: the engine's discovery alone, a few stat calls and the read of a `.git` file;
// no index, configuration or object is read.

#include <optional>
#include <string>

namespace brisenvolt::repo {

// The canonical git dir of the repository that holds `path`, found as the engine finds it (upward,
// across file systems, no ceiling): the folder that holds the repository's index, so a linked
// worktree, a submodule and a work tree with a separate git dir each have their own. nullopt when
// no repository holds the path. Any thread.
std::optional<std::string> lane_key(const std::string& path);

}  // namespace brisenvolt::repo
