/*
 * Tests rules the repository commands apply before working on a repository. An index git wrote as
 * sparse or split must give every command one advisory text. Paths inside a git folder kept in the
 * work tree under another name must be refused by staging, unstaging and discarding. failure_of
 * reduces each result to its error text, so one comparison covers every command.
 */
#include "git_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "brisenvolt/repo/commit.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/discard.hpp"
#include "brisenvolt/repo/group.hpp"
#include "brisenvolt/repo/stage.hpp"
#include "brisenvolt/repo/status.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::git;  // the engine has a namespace of that name

template <typename T>
std::string failure_of(const std::expected<T, EngineError>& r) {
  // A success maps to a text no expected message equals, so an unexpected success fails the
  // comparison and shows as such in its output.
  return r ? std::string("(succeeded)") : display(r.error());
}

// An index that git wrote in a form libgit2 cannot read: every command that reads it answers one
// text that says what to do, never a partial list or a clean status.
TEST(UnreadableIndex, EveryCommandSaysWhatToDo) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string text;
  } cases[] = {
      {"sparse index",
       [](const fs::path& r) { git(r, {"sparse-checkout", "set", "--sparse-index", "in"}); },
       "the repository's index is a sparse index, which cannot be read here; run `git "
       "sparse-checkout reapply --no-sparse-index` in the repository to make it a full index"},
      {"split index", [](const fs::path& r) { git(r, {"update-index", "--split-index"}); },
       "the repository's index is split in two files, which cannot be read here; run `git config "
       "core.splitIndex false` and then `git update-index --no-split-index` in the repository to "
       "join them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir group;
    const fs::path r = group.path() / "repo";
    init_repo(r);
    commit_files(r, {{"in/a.txt", "a\n"}, {"out/b.txt", "b\n"}, {"top.txt", "t\n"}});
    // The index is converted only after the commit, so the change written next is a plain unstaged
    // edit of a tracked file.
    c.make(r);
    write_file(r / "in" / "a.txt", "changed\n");
    EXPECT_EQ(failure_of(read_repo_status(r.string())), c.text);
    EXPECT_EQ(failure_of(read_repo_diff(r.string())), c.text);
    EXPECT_EQ(failure_of(stage_file(r.string(), "in/a.txt")), c.text);
    EXPECT_EQ(failure_of(unstage_file(r.string(), "in/a.txt")), c.text);
    EXPECT_EQ(failure_of(commit_changes(r.string(), "message", true)), c.text);
    // The group snapshot is given the enclosing folder and must report the child's index failure
    // with the same text.
    EXPECT_EQ(failure_of(group_snapshot(group.str())), c.text);
    // discard_files itself succeeds and lists the path among its failures with the same text. The
    // check after it confirms that the edit in the work tree survives.
    auto discarded = discard_files(r.string(), {"in/a.txt"});
    ASSERT_TRUE(discarded);
    EXPECT_EQ(discarded->failed,
              (std::vector<std::pair<std::string, std::string>>{{"in/a.txt", c.text}}));
    EXPECT_EQ(testing::read_file(r / "in" / "a.txt"), "changed\n");
  }
}

// A git folder inside the work tree under another name is refused however the path is spelled.
TEST(GitFolders, PathsInsideASeparateGitFolderAreRefused) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"a.txt", "a\n"}});
  fs::create_directory(r / "meta");
  // Re-initialising with --separate-git-dir moves the repository's git folder to meta/gd inside
  // the work tree, where no ".git" name marks it.
  git(r, {"init", "-q", "--separate-git-dir=" + (r / "meta" / "gd").string()});
  // Doubled slashes and a trailing slash must not let a path slip past the check. The expected
  // message quotes each path exactly as it was passed.
  const char* paths[] = {"meta/gd/config", "meta//gd/config", "meta/gd//config", "meta/gd/",
                         "meta//gd"};
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    const std::string refused = "repo path `" + std::string(p) +
                                "` lies inside the repository's git folder";
    EXPECT_EQ(failure_of(stage_file(dir.str(), p)), refused);
    EXPECT_EQ(failure_of(unstage_file(dir.str(), p)), refused);
    auto discarded = discard_files(dir.str(), {p});
    ASSERT_TRUE(discarded.has_value());
    ASSERT_EQ(discarded->failed.size(), 1u);
    EXPECT_EQ(discarded->failed[0].second, refused);
  }
  // After every refusal the git folder's config file must still exist, so discarding removed
  // nothing from it.
  EXPECT_TRUE(fs::exists(r / "meta" / "gd" / "config"));
}

}  // namespace
}  // namespace brisenvolt::repo
