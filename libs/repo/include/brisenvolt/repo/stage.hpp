#pragma once
// Staging and unstaging one path of a repository.

#include <expected>
#include <string>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Puts the work-tree state of relative_path into the index and writes it. The path is taken
// literally (a name holding *, ? or [ matches only itself); a folder entry "dir/" stages what is
// below it that the ignore rules let through. An empty path or one holding NUL is refused.
std::expected<void, EngineError> stage_file(const std::string& repo_path,
                                            const std::string& relative_path);

// Sets relative_path's index entry back to HEAD's commit (a new file becomes untracked again);
// the work tree is not touched. Fails with libgit2's error when there is no commit yet.
std::expected<void, EngineError> unstage_file(const std::string& repo_path,
                                              const std::string& relative_path);

}  // namespace brisenvolt::repo
