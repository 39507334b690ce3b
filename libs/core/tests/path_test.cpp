/*
 * Tests compare_paths and path_contains against tables of cases covering separators, dots, roots,
 * empty paths, byte order and case. Each ordering case is also checked with its arguments swapped.
 * A sort shows that a folder comes before its contents, and its contents before a sibling whose
 * name extends the folder's.
 */
#include "brisenvolt/core/path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brisenvolt::core {
namespace {

TEST(Path, ComparesComponentByComponent) {
  // In "component order, not text order", "b" ends before "b-old", so "/a/b/c" sorts first
  // although '/' is above '-' as a byte.
  const struct {
    const char* name;
    std::string_view a;
    std::string_view b;
    std::strong_ordering expected;
  } cases[] = {
      {"equal", "/a/b", "/a/b", std::strong_ordering::equal},
      {"trailing separator is ignored", "/a/b/", "/a/b", std::strong_ordering::equal},
      {"doubled separators are ignored", "/a//b", "/a/b", std::strong_ordering::equal},
      {"inner dot is dropped", "/a/./b", "/a/b", std::strong_ordering::equal},
      {"leading dot of a relative path counts", "./a", "a", std::strong_ordering::less},
      {"dot-dot is a name, not resolved", "/b/../a", "/a", std::strong_ordering::greater},
      {"shorter path sorts first", "/a/b", "/a/b/c", std::strong_ordering::less},
      {"component order, not text order", "/a/b/c", "/a/b-old", std::strong_ordering::less},
      {"root sorts before any name", "/z", "a", std::strong_ordering::less},
      {"root before a name that sorts below '/' as a byte", "/", "-", std::strong_ordering::less},
      {"case counts", "/A", "/a", std::strong_ordering::less},
      {"bytes are unsigned", "/\xC3\xA9", "/z", std::strong_ordering::greater},
      {"empty path sorts first", "", "/", std::strong_ordering::less},
      {"root alone equals repeated slashes", "//", "/", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_paths(c.a, c.b), c.expected);
    // Swapping the arguments must reverse the order: 0 <=> (x <=> 0) turns less into greater and
    // keeps equal.
    EXPECT_EQ(compare_paths(c.b, c.a), 0 <=> (c.expected <=> 0));
  }
}

TEST(Path, ContainmentFollowsComponents) {
  // The byte comparison is used only when both texts are plain. Cases such as "/a//b//c", "a/."
  // and "/." need the component walk.
  const struct {
    const char* name;
    std::string_view outer;
    std::string_view inner;
    bool expected;
  } cases[] = {
      {"equal paths", "/a/b", "/a/b", true},
      {"folder below", "/a/b", "/a/b/c/d", true},
      {"sibling sharing a name prefix", "/a/b", "/a/b-old", false},
      {"trailing separator on the inner path", "/a/b", "/a/b/", true},
      {"trailing separator on the outer path", "/a/b/", "/a/b", true},
      {"doubled separators", "/a/b", "/a//b//c", true},
      {"parent is not inside its child", "/a/b/c", "/a/b", false},
      {"dot-dot compared as written", "/a/b", "/a/b/../c", true},
      {"dot-dot does not climb out", "/a/c", "/a/b/../c", false},
      {"empty outer contains everything", "", "/x/y", true},
      {"root contains every absolute path", "/", "/x", true},
      {"absolute does not contain relative", "/a", "a", false},
      {"case counts", "/a/B", "/a/b", false},
      {"relative folder holds its entries", "a/b", "a/b/c.txt", true},
      {"relative sibling sharing a name prefix", "a", "ab/c", false},
      {"relative with a trailing separator", "a/", "a/b", true},
      {"leading dot holds what starts with it", ".", "./a", true},
      {"leading dot does not hold a plain name", ".", "a", false},
      {"trailing dot is dropped", "a/.", "a/b", true},
      {"inner dot on the inner path", "a/b", "a/./b/c", true},
      {"root holds itself", "/", "/", true},
      {"root written with a dot", "/.", "/x", true},
      {"both empty", "", "", true},
      {"empty inner is not inside a name", "a", "", false},
      {"relative does not contain absolute", "a", "/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_contains(c.outer, c.inner), c.expected);
  }
}

TEST(Path, SortsOutermostFolderFirst) {
  // "/w/a/b-old" ends up last because "b" precedes "b-old" as a component, so the whole b subtree
  // comes before it.
  std::vector<std::string> paths = {"/w/a/b-old", "/w/a/b/c", "/w/a", "/w/a/b"};
  std::stable_sort(paths.begin(), paths.end(),
                   [](const auto& x, const auto& y) { return compare_paths(x, y) < 0; });
  EXPECT_EQ(paths, (std::vector<std::string>{"/w/a", "/w/a/b", "/w/a/b/c", "/w/a/b-old"}));
}

}  // namespace
}  // namespace brisenvolt::core
