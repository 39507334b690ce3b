#include "brisenvolt/repo/discard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixture.hpp"
#include "untracked.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::commit_files;
using testing::git;
using testing::init_repo;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Failed = std::vector<std::pair<std::string, std::string>>;
using Paths = std::vector<std::string>;

bool present(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

DiscardResult discard(const fs::path& repo, const Paths& paths) {
  auto r = discard_files(repo.string(), paths);
  EXPECT_TRUE(r.has_value()) << (r ? "" : display(r.error()));
  return r.value_or(DiscardResult{});
}

TEST(DiscardFiles, RestoresChangedFilesFromTheIndex) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"mod.txt", "m\n"},
                   {"both.txt", "b\n"},
                   {"gone.txt", "g\n"},
                   {"a[b].txt", "1\n"},
                   {"ab.txt", "2\n"}});
  write_file(r / "mod.txt", "changed\n");
  write_file(r / "both.txt", "staged\n");
  git(r, {"add", "both.txt"});
  write_file(r / "both.txt", "staged and changed\n");
  fs::remove(r / "gone.txt");
  write_file(r / "a[b].txt", "changed 1\n");
  write_file(r / "ab.txt", "changed 2\n");

  const auto d = discard(r, {"mod.txt", "both.txt", "gone.txt", "a[b].txt"});
  EXPECT_EQ(d.discarded, (Paths{"mod.txt", "both.txt", "gone.txt", "a[b].txt"}));
  EXPECT_TRUE(d.failed.empty());
  EXPECT_EQ(read_file(r / "mod.txt"), "m\n");
  EXPECT_EQ(read_file(r / "both.txt"), "staged\n");
  EXPECT_EQ(read_file(r / "gone.txt"), "g\n");
  EXPECT_EQ(read_file(r / "a[b].txt"), "1\n");
  EXPECT_EQ(read_file(r / "ab.txt"), "changed 2\n") << "a pattern match must not be restored";
  EXPECT_EQ(git(r, {"status", "--porcelain"}), " M ab.txt\nM  both.txt\n");
}

TEST(DiscardFiles, DeletesUntrackedFilesAndLinksWithoutFollowing) {
  TempDir dir;
  TempDir outside;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"base.txt", "b\n"}});
  write_file(outside.path() / "keep.txt", "k\n");
  write_file(r / "untracked.txt", "u\n");
  fs::create_symlink("/nonexistent/target", r / "dangling");
  fs::create_symlink(outside.path(), r / "linkdir");
  write_file(r / "b\\s.txt", "backslash is part of the name\n");
  write_file(r / "b" / "s.txt", "not the same file\n");

  const auto d = discard(r, {"untracked.txt", "dangling", "linkdir", "b\\s.txt"});
  EXPECT_EQ(d.discarded, (Paths{"untracked.txt", "dangling", "linkdir", "b\\s.txt"}));
  EXPECT_TRUE(d.failed.empty());
  for (const char* gone : {"untracked.txt", "dangling", "linkdir", "b\\s.txt"}) {
    EXPECT_FALSE(present(r / gone)) << gone;
  }
  EXPECT_EQ(read_file(outside.path() / "keep.txt"), "k\n");
  EXPECT_EQ(read_file(r / "b" / "s.txt"), "not the same file\n");
}

// libgit2 would write the restored file through a link: into a folder the link points to, or over
// the file a link in the file's place points to.
TEST(DiscardFiles, RestoreNeverWritesThroughALink) {
  TempDir dir;
  TempDir outside;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"d/f.txt", "committed\n"}, {"x.txt", "committed x\n"}});
  write_file(outside.path() / "f.txt", "user file\n");
  write_file(outside.path() / "t.txt", "user target\n");
  fs::remove_all(r / "d");
  fs::create_directory_symlink(outside.path(), r / "d");
  fs::remove(r / "x.txt");
  fs::create_symlink(outside.path() / "t.txt", r / "x.txt");

  auto result = discard(r, {"d/f.txt", "x.txt"});
  EXPECT_EQ(result.discarded, Paths{"x.txt"});
  EXPECT_EQ(result.failed, (Failed{{"d/f.txt", "repo path `d/f.txt` passes through a symbolic link"}}));
  EXPECT_EQ(read_file(outside.path() / "f.txt"), "user file\n");
  EXPECT_EQ(read_file(outside.path() / "t.txt"), "user target\n");
  EXPECT_FALSE(fs::is_symlink(r / "x.txt"));
  EXPECT_EQ(read_file(r / "x.txt"), "committed x\n");
  EXPECT_TRUE(fs::is_symlink(r / "d"));
}

TEST(DiscardFiles, PerPathFailures) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"clean.txt", "c\n"},
                   {"staged.txt", "s\n"},
                   {"c.txt", "base\n"},
                   {".gitignore", "*.log\n"}});
  write_file(r / "staged.txt", "staged\n");
  git(r, {"add", "staged.txt"});
  write_file(r / "x.log", "ignored\n");
  write_file(r / "ud" / "one.txt", "1\n");
  write_file(r / "ud" / "two.txt", "2\n");
  init_repo(r / "nested");
  commit_files(r / "nested", {{"precious.txt", "p\n"}});
  write_file(r / "twice.txt", "t\n");
  git(r, {"checkout", "-q", "-b", "side"});
  commit_files(r, {{"c.txt", "side\n"}});
  git(r, {"checkout", "-q", "main"});
  commit_files(r, {{"c.txt", "main\n"}});
  EXPECT_NE(testing::try_git(r, {"merge", "-q", "side"}).exit_code, 0);

  const std::string nul("a\0b", 3);
  const auto d =
      discard(r, {"clean.txt", "", "/etc/passwd", "./clean.txt", "../x", nul, "c.txt", "staged.txt",
                  "x.log", "ud/", "nested/", "twice.txt", "twice.txt", "missing.txt"});
  EXPECT_EQ(d.discarded, (Paths{"twice.txt"}));
  const Failed expected = {
      {"clean.txt", "no discardable unstaged changes for file"},
      {"", "repo path should not be empty"},
      {"/etc/passwd", "repo path `/etc/passwd` should be relative"},
      {"./clean.txt", "repo path `./clean.txt` should not start with `.`"},
      {"../x", "repo path `../x` should not start with `..`"},
      {nul, "data contained a nul byte that could not be represented as a string"},
      {"c.txt", "cannot discard conflicted file"},
      {"staged.txt", "no discardable unstaged changes for file"},
      {"x.log", "no discardable unstaged changes for file"},
      {"ud/",
       "ambiguous path 'ud/' given to git_status_file; class=Invalid (3); code=Ambiguous (-5)"},
      {"nested/", "cannot discard a folder that holds a git repository"},
      {"twice.txt",
       "attempt to get status of nonexistent file 'twice.txt'; class=Invalid (3); "
       "code=NotFound (-3)"},
      {"missing.txt",
       "attempt to get status of nonexistent file 'missing.txt'; class=Invalid (3); "
       "code=NotFound (-3)"},
  };
  EXPECT_EQ(d.failed, expected);
  EXPECT_EQ(read_file(r / "nested" / "precious.txt"), "p\n");
  EXPECT_TRUE(present(r / "nested" / ".git"));
  EXPECT_EQ(read_file(r / "ud" / "one.txt"), "1\n");
  EXPECT_EQ(read_file(r / "staged.txt"), "staged\n");
}

TEST(DiscardFiles, RepositoryLevelFailures) {
  TempDir dir;
  const auto missing = dir.str() + "/nowhere";
  auto r = discard_files(missing, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(display(r.error()), "path is not a git repository: " + missing);

  git(dir.path(), {"init", "-q", "--bare", "bare.git"});
  r = discard_files((dir.path() / "bare.git").string(), {"a.txt"});
  ASSERT_FALSE(r);
  EXPECT_EQ(display(r.error()), "repository has no working tree");

  init_repo(dir.path() / "work");
  EXPECT_EQ(discard(dir.path() / "work", {}), DiscardResult{});
}

// The removal on its own: libgit2 reports a folder as exactly untracked almost only when it holds
// a repository, so these trees are built directly.
TEST(RemoveUntracked, NeverFollowsLinksNorEntersRepositories) {
  TempDir outside;
  write_file(outside.path() / "keep.txt", "k\n");
  const struct {
    const char* name;
    std::vector<std::string> files;                   // below the work tree
    std::vector<std::pair<std::string, bool>> links;  // name, to the outside folder (or nowhere)
    std::string path;
    std::string error;  // empty: removed
    std::vector<std::string> left;
  } cases[] = {
      {"folder with a link to another folder",
       {"ud/a.txt", "ud/sub/b.txt"},
       {{"ud/sub/out", true}},
       "ud/",
       "",
       {}},
      {"link given as a folder entry", {}, {{"link", true}}, "link/", "", {}},
      {"dangling link", {}, {{"gone", false}}, "gone", "", {}},
      {"already gone", {}, {}, "missing.txt", "", {}},
      {"repository deep inside",
       {"ud/a.txt", "ud/x/y/.git/HEAD"},
       {},
       "ud/",
       "cannot discard a folder that holds a git repository",
       {"ud/a.txt", "ud/x/y/.git/HEAD"}},
      {"path through a linked folder",
       {},
       {{"linkdir", true}},
       "linkdir/keep.txt",
       "Not a directory (os error 20)",
       {}},
      {"dot-dot inside the path",
       {"a/b.txt", "c.txt"},
       {},
       "a/../c.txt",
       "repo path `a/../c.txt` is not a plain relative path",
       {"a/b.txt", "c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    for (const auto& f : c.files) write_file(work.path() / f, "x\n");
    for (const auto& [name, outward] : c.links) {
      fs::create_directories((work.path() / name).parent_path());
      fs::create_symlink(outward ? outside.path() : fs::path("/nonexistent/x"), work.path() / name);
    }
    auto r = remove_untracked(work.str() + "/", c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << (r ? "" : display(r.error()));
      EXPECT_FALSE(present(work.path() / c.path));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(display(r.error()), c.error);
    }
    for (const auto& f : c.left) EXPECT_TRUE(present(work.path() / f)) << f;
    EXPECT_EQ(read_file(outside.path() / "keep.txt"), "k\n");
  }
}

}  // namespace
}  // namespace brisenvolt::repo
