#pragma once
// Work-tree records printed from the two contents: a plain file of the index against the plain
// file in the work tree, where libgit2's work-tree diff would read both sides as they are (no
// attribute file applies and no line ending is converted). The patch is libgit2's own, made from
// the two buffers, so the record is the one the diff prints; what it saves is the diff's cost per
// file: several attribute lookups, each resolving the whole path and probing every folder above it,
// and a mapping of the file. Anything else is left to the diff. Private to the engine.

#include <git2.h>

#include <expected>
#include <string>
#include <unordered_map>

#include "brisenvolt/repo/diff.hpp"
#include "index_file.hpp"

namespace brisenvolt::repo {

// No attribute file outside the work tree (the git folder's info/attributes, the user's, the
// system's) and none in the index, no line-ending conversion, and no abbreviation length or patch
// prefixes of the repository's own: then only a work tree's .gitattributes could change how a
// file reads or prints.
bool contents_read_as_they_are(git_repository* repo, const IndexFile& index);

enum class PlainOutcome {
  Printed,    // the record is the diff's
  Unchanged,  // the contents are the same: the diff has no record either
  Diff,       // not a case for contents: the diff must print it
};

// The record of entry's path (a regular file's), for a repository that
// contents_read_as_they_are. repo is the calling thread's own handle; folders remembers, for the
// caller's thread, which folders hold a .gitattributes of the work tree.
PlainOutcome plain_record(git_repository* repo, const std::string& workdir, const IndexEntry& entry,
                          const std::string& path, std::unordered_map<std::string, bool>& folders,
                          FileChange& record);

}  // namespace brisenvolt::repo
