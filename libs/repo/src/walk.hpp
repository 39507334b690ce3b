#pragma once
// The folder walk of a group snapshot. Private to the engine.

#include <expected>
#include <string>
#include <vector>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Appends to found every repository folder below folder, in the order met: a folder other than
// root that holds an entry ".git" (any kind, its metadata read through links) is a repository,
// and nothing below it is looked at. Links are never followed and folders named ".git" are never
// entered; nothing else is skipped and there is no depth limit. A folder that cannot be opened or
// listed ends the walk with the system's error; what was appended stays.
std::expected<void, EngineError> find_repos(const std::string& root, const std::string& folder,
                                            std::vector<std::string>& found);

}  // namespace brisenvolt::repo
