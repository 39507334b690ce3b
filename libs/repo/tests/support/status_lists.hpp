#pragma once
// Status lists as lines, for comparing the status core with libgit2's list and with git's own
// `git status --porcelain=v2`, entry by entry.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "status_core.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo::testing {

using Lines = std::vector<std::string>;

// Every field of each entry, keyed by the entry's path (several entries of one path are joined).
std::map<std::string, std::string> describe(const std::vector<StatusEntry>& entries);
std::map<std::string, std::string> describe(const std::vector<CoreEntry>& entries);

// git's short form of each entry, "1 XY path" or "? path", sorted.
Lines porcelain(const std::vector<StatusEntry>& entries);
Lines porcelain(const std::vector<CoreEntry>& entries);

// git's own answer in that form: `git status --porcelain=v2 -z --no-renames
// --untracked-files=normal`, with no optional lock, so that git never rewrites the index.
Lines git_porcelain(const std::filesystem::path& repo);

// The paths of a list in porcelain form.
std::set<std::string> paths_of(const Lines& lines);

// Two lists equal, or a failure naming the lines only one of them has.
::testing::AssertionResult same_lines(const Lines& ours, const Lines& theirs);

// The core's list is git's, and, for every path where libgit2's list is git's too, the core's
// entry is libgit2's, field by field.
::testing::AssertionResult core_matches(const std::vector<CoreEntry>& core,
                                        const std::vector<StatusEntry>& libgit2, const Lines& git);

}  // namespace brisenvolt::repo::testing
