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
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
  }
}

TEST(Utf8, DecodeTakesOneCharacterOrOneMaximalIllFormedRun) {
  const struct {
    const char* name;
    std::string_view in;
    char32_t code;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"ascii", "a", U'a', 1, true},
      {"two bytes", "\xC3\xA9", 0xE9, 2, true},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"lone continuation", "\x80", 0xFFFD, 1, false},
      {"overlong space", "\xC0\xA0", 0xFFFD, 1, false},
      {"overlong three bytes", "\xE0\x80\xA0", 0xFFFD, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"cut at the end of the text", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"lead followed by ascii", "\xE2\x82z", 0xFFFD, 2, false},
      {"F5 and above", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"FF", "\xFF", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Char got = decode_utf8(c.in, 0);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.valid);
  }
}

TEST(Utf8, TrimWhiteSpaceTakesUnicodeSpaceOnlyAtBothEnds) {
  const struct {
    const char* name;
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"ascii blanks", " \t\r\n msg \n", "msg"},
      {"inner space kept", "  a  b  ", "a  b"},
      {"no-break and ideographic space", "\xC2\xA0" "a" "\xE3\x80\x80", "a"},
      {"line and paragraph separators", "\xE2\x80\xA8" "a" "\xE2\x80\xA9", "a"},
      {"next line", "\xC2\x85" "a" "\xC2\x85", "a"},
      {"only white space", " \xE2\x80\x83 \n", ""},
      {"empty", "", ""},
      {"zero width space is not white space", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
      {"overlong space is not white space", "\xC0\xA0" "a" "\xC0\xA0", "\xC0\xA0" "a" "\xC0\xA0"},
      {"stray continuation before trailing space", "a\x80 ", "a\x80"},
      {"cut character at the end", " a\xE2\x80", "a\xE2\x80"},
      {"continuation bytes after a space", " \x80\x80\x80\x80", "\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.in), c.out);
  }
}

TEST(Utf8, FloorCharBoundaryNeverSplitsACharacter) {
  const std::string_view text = "ab\xE2\x82\xAC" "c";  // a b € c
  EXPECT_EQ(floor_char_boundary(text, 2), 2u);
  EXPECT_EQ(floor_char_boundary(text, 3), 2u);
  EXPECT_EQ(floor_char_boundary(text, 4), 2u);
  EXPECT_EQ(floor_char_boundary(text, 5), 5u);
  EXPECT_EQ(floor_char_boundary(text, 99), text.size());
}

}  // namespace
}  // namespace brisenvolt::core
