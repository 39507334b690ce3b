#pragma once
// The one-entry path lists handed to libgit2, and the checks shared by the operations on paths.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

inline constexpr std::string_view kNulText =
    "data contained a nul byte that could not be represented as a string";

// relative_path as a pathspec that matches only itself (and, for a folder, what is below it):
// the characters libgit2 reads as pattern syntax are escaped with a backslash.
std::string literal_pathspec(std::string_view relative_path);

// Sorted paths cut into the path lists of diffs with GIT_DIFF_DISABLE_PATHSPEC_MATCH, each list in
// order. libgit2 then reads of each folder only the names the paths lead to, but it can step over
// one of a path and another that begins with it ("x" and "x.c"), so no list holds both. The
// pointers are the paths' own.
std::vector<std::vector<char*>> exact_path_lists(std::span<const std::string* const> paths);

// The one check of a relative path from the page, for every command that takes one: the refusal
// of a path that is empty, absolute, starts with . or .., holds NUL, or has a . or .. further
// down; nullopt when the path may be handed on. On Linux "\" is an ordinary name character.
// Whether the path lies in a git folder is the repository's to say (GitFolders).
std::optional<EngineMessage> refuse_repo_path(std::string_view relative_path);

}  // namespace brisenvolt::repo
