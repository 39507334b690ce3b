/*
 * Validates and decodes UTF-8 by the well-formed sequence table, rejecting overlong forms,
 * surrogates and values above U+10FFFF. sequence_at returns the length of the sequence at one
 * position, negative when it is ill-formed, and every other function builds on it. The others
 * validate, convert with one U+FFFD per maximal ill-formed prefix, decode one character, trim
 * white space from both ends and find a character boundary.
 */
#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::core {
namespace {

// U+FFFD encoded as UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i], or, when it is ill-formed, minus the length of its
// maximal ill-formed prefix (at least 1).
long sequence_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t len;
  // lo and hi bound only the second byte. After E0 it must be at least A0, to rule out overlong
  // forms. After ED it must be at most 9F, to rule out surrogates. After F0 it must be at least
  // 90, and after F4 at most 8F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // 80 to C1 and F5 to FF never start a sequence.
    return -1;
  }
  std::size_t k = 1;
  for (; k < len; ++k) {
    // A sequence cut off by the end is ill-formed over the bytes present: "\xE2\x82" at the end
    // gives -2.
    if (i + k >= s.size()) return -static_cast<long>(k);
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return -static_cast<long>(k);
  }
  return static_cast<long>(len);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const long n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const long n = sequence_at(bytes, i);
    if (n > 0) {
      i += static_cast<std::size_t>(n);
      continue;
    }
    // Valid bytes are copied in runs, and each ill-formed prefix becomes one replacement. Example:
    // "a\xE2\x82b" gives "a", then U+FFFD for the 2-byte prefix, then "b".
    out.append(bytes.substr(run, i - run));
    out.append(kReplacement);
    i += static_cast<std::size_t>(-n);
    run = i;
  }
  out.append(bytes.substr(run));
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

Utf8Char decode_utf8(std::string_view bytes, std::size_t at) {
  const long n = sequence_at(bytes, at);
  // An ill-formed sequence decodes as U+FFFD with valid false, and its length lets the caller step
  // past the ill-formed prefix.
  if (n < 0) return Utf8Char{0xFFFD, static_cast<std::size_t>(-n), false};
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // The lead byte keeps its low 7-n bits, masked by 0x1F, 0x0F or 0x07. Example: "\xC3\xA9" gives
  // 0x03, then (3 << 6) | 0x29 = 0xE9.
  char32_t code = n == 1 ? lead : lead & (0x7F >> n);
  for (long k = 1; k < n; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]) & 0x3F);
  }
  return Utf8Char{code, static_cast<std::size_t>(n), true};
}

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode_utf8(text, begin);
    if (!c.valid || !is_white_space(c.code)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The character that ends at end starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Utf8Char c = decode_utf8(text, start);
    // An ill-formed tail, or a stray continuation byte that no lead within three bytes explains,
    // stops the trim instead of being removed.
    if (!c.valid || start + c.length != end || !is_white_space(c.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t floor_char_boundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t i = limit;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace brisenvolt::core
