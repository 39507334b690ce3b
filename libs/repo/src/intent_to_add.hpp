#pragma once
// The records of index entries added with intent to add (git add -N). Such an entry holds no
// content, and libgit2's diffs read it as an empty file; git reads it as not there: the file in
// the work tree is an unstaged addition of all its content, and where HEAD has the path, its
// removal is staged. Private to the engine.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "patch.hpp"

namespace brisenvolt::repo {

// The work-tree file at each raw path as a new file: its content through the path's clean
// filters (a link's target for a link), with the work-tree mode where core.filemode is on and the
// index's otherwise (index_modes, one per path), binary where the attributes or the content say so.
std::expected<FileChangeMap, EngineError> intent_to_add_additions(
    git_repository* repo, const std::vector<const std::string*>& raw_paths,
    const std::vector<std::uint32_t>& index_modes);

// HEAD's version at each raw path as a removal; paths HEAD does not have give no record.
std::expected<FileChangeMap, EngineError> intent_to_add_removals(
    git_repository* repo, git_tree* head, const std::vector<const std::string*>& raw_paths);

}  // namespace brisenvolt::repo
