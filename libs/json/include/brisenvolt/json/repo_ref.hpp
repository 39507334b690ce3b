#pragma once
// The JSON form of a registered entry or of a repository found in a group.

#include <expected>
#include <string>

#include "brisenvolt/core/repo_ref.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::json {

// Writes {"id","path","display_name","kind"}. Fails with core::kInvalidPathText, writing nothing
// useful, when the path is not valid UTF-8; the caller then drops the whole reply.
std::expected<void, std::string> serialize_repo_ref(Writer& out, const core::RepoRef& ref);

}  // namespace brisenvolt::json
