#include "brisenvolt/store/repos.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace brisenvolt::store {
namespace {

TEST(Repos, EmptyStoreListsNothing) {
  brisenvolt::testing::TempDir dir;
  auto repos = load_repos(dir.path() / "cfg");
  ASSERT_TRUE(repos) << repos.error().text;
  EXPECT_TRUE(repos->empty());
}

}  // namespace
}  // namespace brisenvolt::store
