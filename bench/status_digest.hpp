#pragma once
// One digest of a status list in git's short form ("1 XY path" and "? path", sorted), so that the
// lists of the core, of the walk and of git can be told equal without printing them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brisenvolt::bench {

inline std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The number of lines and their hash.
inline std::string digest(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::uint64_t h = fnv1a("");
  for (const auto& l : lines) h = fnv1a(l + "\n", h);
  char out[40];
  std::snprintf(out, sizeof out, "%zu:%016llx", lines.size(), static_cast<unsigned long long>(h));
  return out;
}

}  // namespace brisenvolt::bench
