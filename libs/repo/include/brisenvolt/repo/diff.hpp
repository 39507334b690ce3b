#pragma once
// The change lists of a repository: the body of `repo_diff`, also read for every child of a group
// snapshot.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// One changed file. `status` is the diff's label when a diff printed the file, else the status
// entry's. `patch` is cut at 50000 bytes on a character boundary; the counts cover the whole text.
struct FileChange {
  std::string path;
  std::string status;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::string patch;
  friend bool operator==(const FileChange&, const FileChange&) = default;
};

// Each list sorted by path bytes. A file is in conflicted alone, in untracked (and in staged too
// when its deletion is staged), else in staged, unstaged or both.
struct RepoDiff {
  std::vector<FileChange> staged;
  std::vector<FileChange> unstaged;
  std::vector<FileChange> untracked;
  std::vector<FileChange> conflicted;
  friend bool operator==(const RepoDiff&, const RepoDiff&) = default;
};

// The lengths of the four lists.
struct ChangeCounts {
  std::uint64_t staged = 0;
  std::uint64_t unstaged = 0;
  std::uint64_t untracked = 0;
  std::uint64_t conflicted = 0;
  friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

// A record without a diff: counts 0, empty patch.
FileChange bare_file_change(std::string path, std::string label);

// Opens the repository that holds path, lists status once and prints both diffs (HEAD to index,
// index to work tree). Fails with NotARepo or with the first libgit2 error; never changes the
// repository.
std::expected<RepoDiff, EngineError> read_repo_diff(const std::string& path);

void write_file_change(json::Writer& out, const FileChange& change);
void write_repo_diff(json::Writer& out, const RepoDiff& diff);
void write_change_counts(json::Writer& out, const ChangeCounts& counts);

}  // namespace brisenvolt::repo
