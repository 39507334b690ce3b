#pragma once
// Whether a path lies inside a repository that opens: the engine's repository discovery, with the
// handle released at once. Used to decide an entry's kind.

#include <string>

namespace brisenvolt::repo {

bool repo_opens(const std::string& path);

}  // namespace brisenvolt::repo
