#pragma once
// Status lists as lines, for comparing the status core with the engine's status walk and with
// git's own `git status --porcelain=v2`, entry by entry.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "status_walk.hpp"

namespace brisenvolt::repo::testing {

using Lines = std::vector<std::string>;

// Every field of each entry, keyed by the entry's path (several entries of one path are joined).
std::map<std::string, std::string> describe(const std::vector<StatusEntry>& entries);

// git's short form of each entry, "1 XY path" or "? path", sorted.
Lines porcelain(const std::vector<StatusEntry>& entries);

// git's own answer in that form: `git status --porcelain=v2 -z --no-renames
// --untracked-files=normal`, with no optional lock, so that git never rewrites the index.
Lines git_porcelain(const std::filesystem::path& repo);

// The core's list is git's, and, for every path where the reference list (the engine's walk) is
// git's too, the core's entry is the reference's, field by field; both in path order.
::testing::AssertionResult core_matches(const std::vector<StatusEntry>& core,
                                        const std::vector<StatusEntry>& reference,
                                        const Lines& git);

}  // namespace brisenvolt::repo::testing
