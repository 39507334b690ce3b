#pragma once
// Text from the operating system and from libgit2 is bytes. These helpers turn it into UTF-8 text
// without ever failing: each maximal ill-formed subsequence becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace brisenvolt::core {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Appends the lossy form of bytes to out (no intermediate string).
void append_lossy_utf8(std::string& out, std::string_view bytes);

// The largest index <= limit that does not fall inside a multi-byte character of valid UTF-8 text.
std::size_t floor_char_boundary(std::string_view text, std::size_t limit);

}  // namespace brisenvolt::core
