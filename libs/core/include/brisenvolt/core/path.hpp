#pragma once
// Paths compared as sequences of components, never as plain text and never on disk. A path is an
// optional root "/" followed by names. Empty names (repeated or trailing "/") and "." are dropped,
// except "." as the first component of a relative path; ".." is a name like any other. Names
// compare byte for byte, and the root sorts before every name.

#include <compare>
#include <string_view>

namespace brisenvolt::core {

// Component-wise order: the first unequal pair of components decides, and a path whose
// components run out first sorts first. "/a/b/" and "/a//b" are equal, and
// "/a/b" < "/a/b/c" < "/a/b-old", unlike their text order.
std::strong_ordering compare_paths(std::string_view a, std::string_view b);

// True when the components of outer, in order, are the first components of inner; equal paths
// included. "/a/b" contains "/a/b/c" and "/a/b/", not "/a/b-old". The empty path contains all.
bool path_contains(std::string_view outer, std::string_view inner);

}  // namespace brisenvolt::core
