#pragma once
// The framework operations the window `main` may call, as "facility|operation" names. The
// program's own commands are not in it and are never checked against it.

#include <span>
#include <string>
#include <string_view>

namespace brisenvolt::host {

// Sorted by name.
std::span<const std::string_view> granted_operations();

bool is_granted(std::string_view operation);

// "Command {} not allowed by ACL".
std::string not_allowed_by_acl(std::string_view operation);

}  // namespace brisenvolt::host
