#include "brisenvolt/core/repo_ref.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::core {
namespace {

TEST(RepoRef, WritesItsFourKeysInOrder) {
  json::Writer w;
  ASSERT_TRUE(serialize_repo_ref(w, {"/w/a", "/w/a", "a", RepoKind::Group}).has_value());
  EXPECT_EQ(w.text(), R"({"id":"/w/a","path":"/w/a","display_name":"a","kind":"group"})");
}

TEST(RepoRef, RefusesAPathThatIsNotUtf8) {
  json::Writer w;
  auto r = serialize_repo_ref(w, {"x", "/w/\xFF", "x", RepoKind::Repo});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
}

TEST(RepoRef, KindColumnIsGroupOnlyWhenExactlyGroup) {
  EXPECT_EQ(repo_kind_from_column("group"), RepoKind::Group);
  EXPECT_EQ(repo_kind_from_column("Group"), RepoKind::Repo);
  EXPECT_EQ(repo_kind_from_column("repo"), RepoKind::Repo);
  EXPECT_EQ(repo_kind_from_column(""), RepoKind::Repo);
}

TEST(RepoRef, LastComponentFallsBackToTheWholePath) {
  EXPECT_EQ(last_component("/home/u/work"), "work");
  EXPECT_EQ(last_component("/home/u/work/"), "work");
  EXPECT_EQ(last_component("/"), "/");
  EXPECT_EQ(last_component("/a/.."), "/a/..");
}

}  // namespace
}  // namespace brisenvolt::core
