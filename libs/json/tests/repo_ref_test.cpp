/*
 * Checks that serialize_repo_ref writes id, path, display_name and kind in that order, with the
 * kind as lowercase text. A path that is not UTF-8 is refused with an error string.
 */
#include "brisenvolt/json/repo_ref.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::json {
namespace {

using core::RepoKind;

TEST(RepoRef, WritesItsFourKeysInOrder) {
  Writer w;
  ASSERT_TRUE(serialize_repo_ref(w, {"/w/a", "/w/a", "a", RepoKind::Group}).has_value());
  EXPECT_EQ(w.text(), R"({"id":"/w/a","path":"/w/a","display_name":"a","kind":"group"})");
}

TEST(RepoRef, RefusesAPathThatIsNotUtf8) {
  Writer w;
  auto r = serialize_repo_ref(w, {"x", "/w/\xFF", "x", RepoKind::Repo});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace brisenvolt::json
