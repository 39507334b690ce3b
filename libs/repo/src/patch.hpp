#pragma once
// One libgit2 diff printed once, as per-file records with their patch text and line counts.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

inline constexpr std::size_t kPatchLimit = 50000;
inline constexpr std::string_view kTruncatedSuffix = "\n... diff truncated ...\n";
// What a delta's text keeps while it is printed: past the limit by more than the bytes a
// character that a cut piece leaves unfinished can turn into.
inline constexpr std::size_t kKeptText = kPatchLimit + 16;

// The text printed under one key, with the lines counted from libgit2's line origins as they
// arrive (a line's own text may begin with "++" or "--"). The text stops a little past the
// limit; the counts cover every line.
struct PatchText {
  std::string text;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
};

// What git_diff_print fills through append_patch_line, per delta: the print hands over the
// diff's own delta pointers, so no key is worked out while printing, and consecutive lines of one
// delta reuse the last lookup.
struct PatchTexts {
  std::unordered_map<const git_diff_delta*, PatchText> by_delta;
  const git_diff_delta* last_delta = nullptr;
  PatchText* last = nullptr;
};

// Keyed by the delta's raw path bytes (delta_raw_key): two names that differ only in bytes that
// are not UTF-8 have one lossy text but stay two records.
using FileChangeMap = std::unordered_map<std::string, FileChange>;

// The delta's new path, else its old path, else "(unknown)", as libgit2's bytes.
std::string_view delta_raw_key(const git_diff_delta& delta);

// The label of a git_delta_t value.
const char* delta_label(int kind);

// The line callback of git_diff_print; payload is a PatchTexts. Always goes on.
int append_patch_line(const git_diff_delta* delta, const git_diff_hunk* hunk,
                      const git_diff_line* line, void* payload);

// The text whole when it fits in the limit, else its longest prefix of at most the limit that
// ends on a character boundary, followed by the truncation suffix.
std::string cut_patch(std::string text);

// The path's diff attribute makes it binary: unset (as the binary macro does), or naming a driver
// configured as binary.
bool binary_by_attributes(git_repository* repo, git_config* config, const char* path);

// libgit2 does not read the work-tree side of a file its attributes call binary, so it prints the
// change with a zero id, as a deletion ("Binary files a/x and /dev/null differ"). Gives every such
// delta of a work-tree diff the id of the file's content, as git shows it. Only deltas whose file
// is there are touched; a file that cannot be hashed keeps the zero id.
void fill_binary_ids(git_repository* repo, git_diff* diff);

// Prints the diff once and makes one record per raw key. Two deltas with one key (a file replaced
// by a link shows as a deletion and an addition) make one record with the whole text, labelled
// "typechange". A failing print is the libgit2 error.
std::expected<FileChangeMap, EngineError> collect_file_diffs(git_diff* diff);

}  // namespace brisenvolt::repo
