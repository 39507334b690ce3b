#pragma once
// The engine's own status: the list walk_status(repo, GIT_STATUS_OPT_INCLUDE_UNTRACKED) gives,
// from one read of the index and the work tree checked on the work pool, with libgit2 only where
// content or rules matter (hashing through the filters, ignore rules, HEAD's trees). Where
// libgit2's list differs from git's, the core gives git's (`git status --porcelain=v2
// --no-renames --untracked-files=normal`). Where it cannot be exact it refuses, saying why, and the
// caller lists status with libgit2 instead: it never gives a partial or a guessed list. Nothing is
// kept between calls. Private to the engine.

#include <git2.h>

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "index_file.hpp"
#include "status_walk.hpp"
#include "work_pool.hpp"

namespace brisenvolt::repo {

// Why the core gives no list. Each is a state it does not answer exactly; the caller lists status
// with libgit2 instead (which then gives its own answer or error).
struct CoreRefusal {
  enum class Reason {
    Bare,             // no work tree: libgit2 refuses status there, with its own error
    Config,           // a setting the rules need cannot be read
    CaseInsensitive,  // core.ignorecase
    NoSymlinks,       // core.symlinks off
    Index,            // the index cannot be read (truncated, malformed, unknown version)
    SplitIndex,       // the `link` extension
    SparseIndex,      // the `sdir` extension
    Conflicts,        // entries of stages 1 to 3
    Submodules,       // a submodule that cannot be read
    InvalidPath,      // an entry's path or mode that git does not write
    Head,             // HEAD or one of its trees cannot be read
    WorkTree,         // a path that cannot be read, or a state the rules do not cover
    Content,          // a file that cannot be hashed as git would (a filter driver, an encoding)
    IndexChanged,     // the index was replaced during the call
  };
  Reason reason = Reason::WorkTree;
  std::string detail;
};

struct CoreStats {
  std::size_t entries = 0;
  std::size_t folders_listed = 0;
  std::size_t lstats = 0;
  std::size_t hashed = 0;
  std::size_t ignore_checks = 0;
  std::size_t handles = 0;        // libgit2 handles opened for the work-tree checks
  std::size_t trees_read = 0;     // HEAD's trees looked up
  std::size_t trees_skipped = 0;  // folders whose cache-tree node matched HEAD's tree
  std::size_t tasks = 0;          // tasks of the work-tree pass
};

struct CoreOptions {
  WorkPool* pool = nullptr;  // null: the process's pool
  std::size_t chunk = 512;   // about how many entries one task of the work-tree pass checks
  CoreStats* stats = nullptr;
  // Receives the index the list was made from, for the same command's further work.
  IndexFile* index = nullptr;
};

// The status list of repo's work tree, in libgit2's order (by path), with the engine's reading of
// intent-to-add entries (StatusEntry::intent_to_add) and nothing inside the repository's own git
// folders. repo is the caller's handle and is used on the calling thread only, for its
// configuration and HEAD's trees.
std::expected<std::vector<StatusEntry>, CoreRefusal> core_status(git_repository* repo,
                                                                 const CoreOptions& options = {});

}  // namespace brisenvolt::repo
