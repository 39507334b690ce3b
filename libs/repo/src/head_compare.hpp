#pragma once
// HEAD's tree against the parsed index, as the staged side of a status list: one entry per path
// that differs, in path order, each with libgit2's head_to_index delta. Folders whose cache-tree
// node is valid and names HEAD's own tree are not read at all. Runs on the calling thread with
// the calling thread's handle. Private to the engine.

#include <git2.h>

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "index_file.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

struct HeadCounts {
  std::size_t trees_read = 0;     // tree objects looked up
  std::size_t trees_skipped = 0;  // folders the cache-tree answered for
};

// head is HEAD's tree, or null when there is no commit yet (every entry is then added). Entries
// of stage 0 only. Intent-to-add entries are not in the index as far as this side goes: git
// compares HEAD with the index as if they were absent. A tree that cannot be read is the text of
// the failure.
std::expected<std::vector<StatusEntry>, std::string> compare_head(git_repository* repo,
                                                                  const git_tree* head,
                                                                  const IndexFile& index,
                                                                  HeadCounts* counts = nullptr);

}  // namespace brisenvolt::repo
