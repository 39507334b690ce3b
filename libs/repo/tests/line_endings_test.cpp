// A tracked file emptied in a repository that converts line endings: libgit2 before 1.6.1 freed a
// buffer it did not own there and aborted the process in the change lists, in staging and in
// commit-all.

#include <gtest/gtest.h>

#include <filesystem>

#include "brisenvolt/repo/commit.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/stage.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;

TEST(LineEndingConversion, EmptiedTrackedFileIsListedStagedAndCommitted) {
  const struct {
    const char* name;
    const char* attributes;  // nullptr: no .gitattributes
    const char* autocrlf;    // nullptr: not set
  } cases[] = {
      {"text=auto attribute", "* text=auto\n", nullptr},
      {"text attribute", "* text\n", nullptr},
      {"autocrlf true", nullptr, "true"},
      {"autocrlf input", nullptr, "input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto& r = dir.path();
    init_repo(r);
    if (c.autocrlf != nullptr) git(r, {"config", "core.autocrlf", c.autocrlf});
    if (c.attributes != nullptr) commit_files(r, {{".gitattributes", c.attributes}});
    commit_files(r, {{"emptied.txt", "one\ntwo\n"}, {"other.txt", "other\n"}});
    write_file(r / "emptied.txt", "");
    write_file(r / "other.txt", "other changed\n");

    auto diff = read_repo_diff(r.string());
    ASSERT_TRUE(diff.has_value()) << display(diff.error());
    ASSERT_EQ(diff->unstaged.size(), 2u);
    EXPECT_EQ(diff->unstaged[0].path, "emptied.txt");
    EXPECT_EQ(diff->unstaged[0].additions, 0u);
    EXPECT_EQ(diff->unstaged[0].deletions, 2u);

    auto staged = stage_file(r.string(), "other.txt");
    ASSERT_TRUE(staged.has_value()) << display(staged.error());
    EXPECT_EQ(git(r, {"diff", "--cached", "--name-only"}), "other.txt\n");

    auto committed = commit_changes(r.string(), "empty it", true);
    ASSERT_TRUE(committed.has_value()) << display(committed.error());
    EXPECT_EQ(git(r, {"status", "--porcelain"}), "");
    EXPECT_EQ(git(r, {"cat-file", "-s", "HEAD:emptied.txt"}), "0\n");
  }
}

}  // namespace
}  // namespace brisenvolt::repo
