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

// One character read from bytes that may be ill-formed.
struct Utf8Char {
  char32_t code = 0;  // U+FFFD when ill-formed
  std::size_t length = 0;  // bytes taken: the character, or the maximal ill-formed subsequence
  bool valid = false;
};

// The character that starts at bytes[at] (at < bytes.size()). Never reads past the end;
// overlong forms, surrogates and values above U+10FFFF are ill-formed.
Utf8Char decode_utf8(std::string_view bytes, std::size_t at);

// Unicode's White_Space property.
bool is_white_space(char32_t code);

// text without the Unicode white space at both ends. Ill-formed bytes are not white space.
std::string_view trim_white_space(std::string_view text);

// The largest index <= limit that does not fall inside a multi-byte character of valid UTF-8 text.
std::size_t floor_char_boundary(std::string_view text, std::size_t limit);

}  // namespace brisenvolt::core
