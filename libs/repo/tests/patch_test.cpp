/*
 * Tests how a patch text is cut to its limit and how it is gathered line by line. `cut_patch`
 * keeps at most 50000 bytes, steps back to a UTF-8 character boundary and appends a truncation
 * marker. `append_patch_line` is fed libgit2 diff lines for one delta. It stores text per delta
 * address in `PatchTexts`, keeps less than twice `kKeptText` and counts every addition. The second
 * test checks that cutting what was kept gives the same text as cutting the whole patch.
 */
#include "patch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::repo {
namespace {

TEST(CutPatch, LimitOnACharacterBoundary) {
  // Two bytes that form one UTF-8 character, so a limit can fall between them.
  const std::string e_acute = "\xC3\xA9";
  // With 49999 'a' before it, the character takes bytes 49999 and 50000, so a cut at 50000 would
  // split it and the result ends after the 'a's. With 49998, the character ends exactly at 50000
  // and is kept.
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
    // Checked for every case, so no cut may leave half a character.
    EXPECT_TRUE(core::is_valid_utf8(cut));
  }
}

// A patch of megabytes keeps only what its cut needs while it is printed; what it keeps cuts to
// the same text as the whole would, whatever stands at the cut, and every line is counted.
TEST(AppendPatchLine, KeepsOnlyWhatTheCutNeeds) {
  const std::string four_bytes = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // each an added line
  };
  // The piece starts at byte `at` and 3 MB follow it, so the line passes the limit. For example,
  // 49997 puts a four-byte piece across bytes 49997 to 50000.
  auto around_limit = [](std::size_t at, const std::string& piece) {
    return std::string(at, 'a') + piece + std::string(3000000, 'b') + "\n";
  };
  const Case cases[] = {
      {"one line of megabytes", {std::string(5000000, 'x') + "\n"}},
      {"a four-byte character across the cut", {around_limit(49997, "\xF0\x9F\x98\x80")}},
      {"a four-byte character across what is kept", {around_limit(50013, "\xF0\x9F\x98\x80")}},
      {"bytes that are not UTF-8 at the cut", {around_limit(49998, "\xFF\xFE\xC3")}},
      {"many short lines past the limit", std::vector<std::string>(40000, four_bytes + "\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zeroed delta serves only as a key: `by_delta` is looked up by its address.
    git_diff_delta delta{};
    PatchTexts texts;
    std::string whole;
    for (const auto& line : c.lines) {
      git_diff_line l{};
      l.origin = GIT_DIFF_LINE_ADDITION;
      l.content = line.data();
      l.content_len = line.size();
      // A zero return is the libgit2 callback's way to go on; each line must be accepted.
      ASSERT_EQ(append_patch_line(&delta, nullptr, &l, &texts), 0);
      // The expected whole text adds the '+' of an added line and converts bytes that are not
      // UTF-8 the way the kept text is compared.
      whole += "+" + core::lossy_utf8(line);
    }
    const PatchText& kept = texts.by_delta.at(&delta);
    EXPECT_LT(kept.text.size(), 2 * kKeptText) << "only what the cut needs is kept";
    EXPECT_EQ(kept.additions, c.lines.size());
    EXPECT_EQ(cut_patch(kept.text), cut_patch(whole));
  }
}

}  // namespace
}  // namespace brisenvolt::repo
