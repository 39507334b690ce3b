#pragma once
// The change lists' patch records of a status list that the status core made, printed on the work
// pool. Each task diffs a few entries, limited to their paths, with a small index of just those
// (beside the index's `.gitattributes` entries, which attributes and filters read) on a libgit2
// handle of its thread's own, so that no handle reads the index file and no diff reads more of
// the work tree than the paths lead to. The records are the ones the whole-tree diffs give for
// the same paths.
// Private to the engine.

#include <git2.h>

#include <expected>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "index_file.hpp"
#include "patch.hpp"
#include "work_pool.hpp"

namespace brisenvolt::repo {

struct RecordPaths {
  std::vector<const std::string*> staged;    // HEAD against the index
  std::vector<const std::string*> unstaged;  // the index against the work tree
};

struct ChangeRecords {
  FileChangeMap staged;
  FileChangeMap unstaged;
};

// The records of paths, from the index the status list was made from and HEAD's tree (null before
// the first commit), both of main's repository. A failure is the first failing task's error.
std::expected<ChangeRecords, EngineError> pooled_records(git_repository* main,
                                                         const IndexFile& index,
                                                         const git_tree* head,
                                                         const RecordPaths& paths,
                                                         WorkPool& pool = WorkPool::shared());

// The part of index that the records of these paths read, the index's .gitattributes entries
// included, so that the whole index's memory can go before they are printed.
IndexFile records_index(const IndexFile& index,
                        std::initializer_list<const std::vector<const std::string*>*> lists);

// The entry of path (stage 0) in index, or null.
const IndexEntry* find_entry(const IndexFile& index, std::string_view path);

}  // namespace brisenvolt::repo
