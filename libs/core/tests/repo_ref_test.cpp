/*
 * Tests that the kind column names a group only for the exact lowercase text, and that
 * last_component gives the final name, ignoring a trailing slash, or the whole path when no name
 * remains.
 */
#include "brisenvolt/core/repo_ref.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::core {
namespace {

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
  // A path ending in a parent reference has no final name, so the whole text comes back unchanged.
  EXPECT_EQ(last_component("/a/.."), "/a/..");
}

}  // namespace
}  // namespace brisenvolt::core
