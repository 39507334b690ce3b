/*
 * Tests for read_repo_status against repositories built in temporary folders with the git command
 * line. They check the branch, short head, dirty flag, upstream and ahead/behind counts it
 * reports, and the id it gives: the work tree with a trailing slash, or a bare repository's path
 * as given. status_of fails the test when reading fails, then returns a default status so later
 * checks still run. The last test checks the one error text for paths that are no repository.
 */
#include "brisenvolt/repo/status.hpp"

#include <gtest/gtest.h>

#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;

// Comparing the written JSON checks every field at once, including which ones are written as null.
std::string json_of(const RepoStatus& s) {
  json::Writer w;
  write_repo_status(w, s);
  return w.take();
}

RepoStatus status_of(const fs::path& p) {
  auto s = read_repo_status(p.string());
  // The error text is built only when the read failed.
  EXPECT_TRUE(s.has_value()) << (s ? "" : display(s.error()));
  return s.value_or(RepoStatus{});
}

TEST(ReadRepoStatus, UnbornBranch) {
  TempDir dir;
  init_repo(dir.path());
  auto s = status_of(dir.path());
  EXPECT_EQ(json_of(s), R"({"id":")" + dir.str() +
                            R"(/","branch":null,"head_short":null,"dirty":false,"ahead":null,"behind":null,"upstream":null})");
  write_file(dir.path() / "new.txt", "x");
  EXPECT_TRUE(status_of(dir.path()).dirty);
}

TEST(ReadRepoStatus, CleanBranchWithoutUpstream) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a.txt", "a\n"}});
  auto s = status_of(dir.path());
  EXPECT_EQ(s.branch, "main");
  ASSERT_TRUE(s.head_short);
  // git may print more than seven characters when needed to stay unique, so only the first seven
  // are compared.
  EXPECT_EQ(*s.head_short, git(dir.path(), {"rev-parse", "--short=7", "HEAD"}).substr(0, 7));
  EXPECT_FALSE(s.dirty);
  EXPECT_FALSE(s.upstream);
  EXPECT_FALSE(s.ahead);
}

TEST(ReadRepoStatus, DeepPathGivesTheWorkTreeAsId) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"x/y/z/f.txt", "f\n"}});
  const auto top = status_of(dir.path());
  const auto deep = status_of(dir.path() / "x" / "y" / "z");
  EXPECT_EQ(top.id, dir.str() + "/");
  // Reading from a subfolder gives the top of the work tree, not the folder passed in.
  EXPECT_EQ(deep.id, top.id);
}

TEST(ReadRepoStatus, NestedRepositoryWins) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a.txt", "a\n"}});
  init_repo(dir.path() / "inner");
  // The id is the inner repository's own top, not the outer one it sits in.
  EXPECT_EQ(status_of(dir.path() / "inner").id, (dir.path() / "inner").string() + "/");
}

TEST(ReadRepoStatus, DetachedHead) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a.txt", "a\n"}});
  git(dir.path(), {"checkout", "-q", "--detach"});
  auto s = status_of(dir.path());
  EXPECT_FALSE(s.branch);
  EXPECT_TRUE(s.head_short);
  EXPECT_FALSE(s.upstream);
  EXPECT_FALSE(s.ahead);
  EXPECT_FALSE(s.behind);
}

TEST(ReadRepoStatus, AheadAndBehindAnUpstreamInABareRemote) {
  TempDir dir;
  const auto remote = dir.path() / "remote.git";
  const auto work = dir.path() / "work";
  const auto other = dir.path() / "other";
  init_work_and_bare(work, remote);
  git(work, {"remote", "add", "origin", remote.string()});
  git(work, {"push", "-q", "-u", "origin", "main"});

  auto s = status_of(work);
  EXPECT_EQ(s.upstream, "origin/main");
  // Right after `push -u` both counts are zero, not null.
  EXPECT_EQ(s.ahead, 0u);
  EXPECT_EQ(s.behind, 0u);

  commit_files(work, {{"b.txt", "b\n"}});
  commit_files(work, {{"c.txt", "c\n"}});
  s = status_of(work);
  EXPECT_EQ(s.ahead, 2u);
  EXPECT_EQ(s.behind, 0u);

  git(dir.path(), {"clone", "-q", remote.string(), other.string()});
  commit_files(other, {{"d.txt", "d\n"}});
  git(other, {"push", "-q", "origin", "main"});
  git(work, {"fetch", "-q", "origin"});
  s = status_of(work);
  EXPECT_EQ(s.ahead, 2u);
  // Two local commits, plus one pushed from another clone and fetched, give 2 ahead and 1 behind.
  EXPECT_EQ(s.behind, 1u);
}

TEST(ReadRepoStatus, UpstreamWhoseReferenceIsMissing) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a.txt", "a\n"}});
  // The config names an upstream, but no origin/main reference ever exists, so upstream and the
  // counts stay unset.
  git(dir.path(), {"config", "branch.main.remote", "origin"});
  git(dir.path(), {"config", "branch.main.merge", "refs/heads/main"});
  auto s = status_of(dir.path());
  EXPECT_EQ(s.branch, "main");
  EXPECT_FALSE(s.upstream);
  EXPECT_FALSE(s.ahead);
}

TEST(ReadRepoStatus, IgnoredFilesAreNotDirtyUntrackedFoldersAre) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{".gitignore", "*.log\n"}});
  write_file(dir.path() / "debug.log", "x");
  EXPECT_FALSE(status_of(dir.path()).dirty);
  // An untracked folder holding files counts as dirty, while the ignored file alone did not.
  write_file(dir.path() / "new" / "one.txt", "1");
  write_file(dir.path() / "new" / "two.txt", "2");
  EXPECT_TRUE(status_of(dir.path()).dirty);
}

TEST(ReadRepoStatus, BareRepositoryUsesThePathAsGiven) {
  TempDir dir;
  git(dir.path(), {"init", "-q", "--bare", "-b", "main", "b.git"});
  const auto path = (dir.path() / "b.git").string();
  auto s = status_of(path);
  // No trailing slash is added for a bare repository.
  EXPECT_EQ(s.id, path);
  EXPECT_FALSE(s.dirty);
  EXPECT_FALSE(s.head_short);
}

TEST(ReadRepoStatus, RefusesPathsThatAreNoRepository) {
  TempDir dir;
  // The explicit length of 2 keeps the NUL inside the string.
  const std::string with_nul = dir.str() + std::string("\0x", 2);
  for (const std::string& path :
       {dir.str(), dir.str() + "/missing/deeper", std::string("relative\\dir"), with_nul}) {
    auto s = read_repo_status(path);
    ASSERT_FALSE(s.has_value()) << path;
    // The message repeats the path exactly as it was given.
    EXPECT_EQ(display(s.error()), "path is not a git repository: " + path);
  }
}

}  // namespace
}  // namespace brisenvolt::repo
