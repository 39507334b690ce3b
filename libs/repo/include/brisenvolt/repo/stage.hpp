#pragma once
// Staging and unstaging one path of a repository.

#include <expected>
#include <string>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Puts the work-tree state of relative_path into the index and writes it, as git add does: a file
// is added (or its deletion staged) by exactly that name, never read as a pattern, and an
// untracked ignored file is left out. A folder entry "dir/" stages what is below it that the
// ignore rules let through, leaving entries outside the sparse checkout alone; a repository nested
// in it is recorded as a gitlink to its HEAD commit (one without a commit fails the stage). An
// empty path, "." (the whole work tree), a path through a symbolic link, one holding NUL, one
// inside the repository's git folder, an entry outside the sparse checkout and a file whose filter
// driver only the git program runs are refused.
std::expected<void, EngineError> stage_file(const std::string& repo_path,
                                            const std::string& relative_path);

// Sets relative_path's index entry back to HEAD's commit by exactly that name (a new file becomes
// untracked again; a folder entry does this for everything below it); the work tree is not
// touched. Refuses an empty path, "." and one holding NUL, and fails with libgit2's error when
// there is no commit yet.
std::expected<void, EngineError> unstage_file(const std::string& repo_path,
                                              const std::string& relative_path);

}  // namespace brisenvolt::repo
