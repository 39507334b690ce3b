#include "patch.hpp"

#include <gtest/gtest.h>

#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::repo {
namespace {

TEST(CutPatch, LimitOnACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"exactly the limit", std::string(50000, 'a'), std::string(50000, 'a')},
      {"one byte over", std::string(50001, 'a'),
       std::string(50000, 'a') + "\n... diff truncated ...\n"},
      {"limit inside a two-byte character", std::string(49999, 'a') + e_acute + "tail",
       std::string(49999, 'a') + "\n... diff truncated ...\n"},
      {"two-byte character ending at the limit", std::string(49998, 'a') + e_acute + "tail",
       std::string(49998, 'a') + e_acute + "\n... diff truncated ...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = cut_patch(c.text);
    EXPECT_EQ(cut, c.expected);
    EXPECT_TRUE(core::is_valid_utf8(cut));
  }
}

}  // namespace
}  // namespace brisenvolt::repo
