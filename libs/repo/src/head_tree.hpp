#pragma once
// HEAD's tree, the base of the staged changes and of a commit's staged test.

#include <git2.h>

#include <expected>

#include "brisenvolt/repo/error.hpp"
#include "git.hpp"

namespace brisenvolt::repo {

// The tree of HEAD's commit. An empty owner when HEAD cannot be read (no first commit yet) or has
// no direct target; the libgit2 error when that commit or its tree cannot be looked up.
std::expected<git::Tree, EngineError> head_tree(git_repository* repo);

}  // namespace brisenvolt::repo
