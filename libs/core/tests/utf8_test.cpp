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
