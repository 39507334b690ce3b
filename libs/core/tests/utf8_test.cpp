/*
 * Checks the UTF-8 helpers against ill-formed bytes. lossy_utf8 turns each maximal ill-formed
 * subsequence into one U+FFFD, and decode_utf8 reports how long one character or one ill-formed
 * run is. trim_white_space strips Unicode white space at both ends only, and floor_char_boundary
 * moves an index down to the start of a character.
 */
#include "brisenvolt/core/utf8.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::core {
namespace {

TEST(Utf8, ReplacesEachMaximalIllFormedSubsequence) {
  const struct {
    const char* name;
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"valid text unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"truncated three-byte sequence is one replacement", "\xE2\x82z", "\xEF\xBF\xBDz"},
      {"overlong lead", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate encoding", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"invalid at the end", "ok\xF0\x9F\x98", "ok\xEF\xBF\xBD"},
      {"FF", "\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    // Every output, including replaced ones, must pass is_valid_utf8.
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
  }
}

TEST(Utf8, DecodeTakesOneWellFormedCharacter) {
  // Each text is one character: the one-byte form, two, three and four bytes, and the largest.
  const std::pair<std::string_view, char32_t> cases[] = {
      {"a", U'a'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& [in, code] : cases) {
    SCOPED_TRACE(in);
    // The appended z proves the decoder stops at the end of the character instead of taking the
    // rest of the text.
    const Utf8Char got = decode_utf8(std::string(in) + "z", 0);
    EXPECT_TRUE(got.valid);
    EXPECT_EQ(got.code, code);
    EXPECT_EQ(got.length, in.size());
  }
}

struct IllFormedCase {
  const char* name;
  std::string_view in;
  std::size_t length;  // of the maximal ill-formed subsequence
};

// A run counts as one subsequence only while it is a valid prefix of some character. A cut
// four-byte character at the end gives 3, and a lead with one continuation before an ASCII byte
// gives 2. A byte that can never begin such a prefix gives 1.
TEST(Utf8, DecodeTakesOneMaximalIllFormedSubsequenceOfHostileBytes) {
  const IllFormedCase cases[] = {
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"lone continuation", "\x80", 1},
      {"overlong space", "\xC0\xA0", 1},
      {"overlong three bytes", "\xE0\x80\xA0", 1},
      {"surrogate", "\xED\xA0\x80", 1},
      {"cut at the end of the text", "\xF0\x9F\x98", 3},
      {"lead followed by ascii", "\xE2\x82z", 2},
      {"F5 and above", "\xF5\x80\x80\x80", 1},
      {"FF", "\xFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Char got = decode_utf8(c.in, 0);
    EXPECT_FALSE(got.valid);
    // Ill-formed input still yields U+FFFD as its code point.
    EXPECT_EQ(got.code, U'\uFFFD');
    EXPECT_EQ(got.length, c.length);
  }
}

// A text and what trimming leaves of it.
using TextCase = std::pair<std::string_view, std::string_view>;

// Trimming stops at the first character that is not white space. An overlong form, a zero width
// space, a stray continuation or a cut character therefore stay, while white space beyond them is
// still removed.
TEST(Utf8, TrimWhiteSpaceTakesUnicodeSpaceOnlyAtBothEnds) {
  const std::pair<const char*, TextCase> cases[] = {
      {"ascii blanks", {" \t\r\n msg \n", "msg"}},
      {"inner space kept", {"  a  b  ", "a  b"}},
      {"no-break and ideographic space", {"\xC2\xA0" "a" "\xE3\x80\x80", "a"}},
      {"line and paragraph separators", {"\xE2\x80\xA8" "a" "\xE2\x80\xA9", "a"}},
      {"next line", {"\xC2\x85" "a" "\xC2\x85", "a"}},
      {"only white space", {" \xE2\x80\x83 \n", ""}},
      {"empty", {"", ""}},
      {"zero width space is not white space", {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"}},
      {"overlong space is not white space", {"\xC0\xA0" "a" "\xC0\xA0", "\xC0\xA0" "a" "\xC0\xA0"}},
      {"stray continuation before trailing space", {"a\x80 ", "a\x80"}},
      {"cut character at the end", {" a\xE2\x80", "a\xE2\x80"}},
      {"continuation bytes after a space", {" \x80\x80\x80\x80", "\x80\x80\x80\x80"}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(trim_white_space(c.first), c.second);
  }
}

TEST(Utf8, FloorCharBoundaryNeverSplitsACharacter) {
  // The € takes bytes 2 to 4, so indices 3 and 4 fall inside it and go down to 2, while 5 is where
  // c begins.
  const std::string_view text = "ab\xE2\x82\xAC" "c";  // a b € c
  EXPECT_EQ(floor_char_boundary(text, 2), 2u);
  EXPECT_EQ(floor_char_boundary(text, 3), 2u);
  EXPECT_EQ(floor_char_boundary(text, 4), 2u);
  EXPECT_EQ(floor_char_boundary(text, 5), 5u);
  // An index past the end is clamped to the text size.
  EXPECT_EQ(floor_char_boundary(text, 99), text.size());
}

}  // namespace
}  // namespace brisenvolt::core
