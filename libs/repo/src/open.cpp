/*
 * Tells whether a repository opens at the path, discarding the handle.
 */
#include "brisenvolt/repo/open.hpp"

#include "git.hpp"

namespace brisenvolt::repo {

bool repo_opens(const std::string& path) { return git::open_repo(path).has_value(); }

}  // namespace brisenvolt::repo
