#include "brisenvolt/repo/group.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "test_names.hpp"
#include "walk.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;

std::string error_text(const auto& result) {
  return result ? std::string("<success>") : display(result.error());
}

GroupSnapshot snapshot_of(const fs::path& p) {
  auto s = group_snapshot(p.string());
  EXPECT_TRUE(s) << error_text(s);
  return s.value_or(GroupSnapshot{});
}

std::vector<std::string> relative_paths(const GroupSnapshot& s, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& c : s.repos) out.push_back(c.repo.path.substr(root.string().size() + 1));
  return out;
}

void make_repo(const fs::path& dir) {
  init_repo(dir);
  commit_files(dir, {{"f.txt", "f\n"}});
}

TEST(GroupSnapshot, FindsRepositoriesInComponentOrder) {
  testing::isolate_git_environment();
  TempDir dir;
  const auto root = dir.path() / "group";
  // The group itself is a repository: it is not listed, but what is nested in it is.
  make_repo(root);
  for (const char* name :
       {"a b", "a/b", "a-c", "z", "deep/1/2/3/r", ".hidden/r", "x.GIT/r", "case/.GIT/r"}) {
    make_repo(root / name);
  }
  make_repo(root / "z" / "nested");     // inside a found repository: not listed
  make_repo(root / ".git" / "inside");  // below the root's own ".git": never entered
  // A link to a folder of repositories is not followed.
  make_repo(dir.path() / "elsewhere" / "r");
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "link");
  fs::create_directory_symlink(root / "a b", root / "link-to-repo");
  // A linked work tree: its ".git" is a file.
  git(root / "z", {"worktree", "add", "-q", (root / "wt").string(), "-b", "wt"});

  const auto s = snapshot_of(root);
  EXPECT_EQ(relative_paths(s, root),
            (std::vector<std::string>{".hidden/r", "a/b", "a b", "a-c", "case/.GIT/r",
                                      "deep/1/2/3/r", "wt", "x.GIT/r", "z"}));
  EXPECT_EQ(s.root, (core::RepoRef{.id = root.string(),
                                   .path = root.string(),
                                   .display_name = "group",
                                   .kind = core::RepoKind::Group}));
  ASSERT_FALSE(s.repos.empty());
  const auto& first = s.repos.front();
  // The id is libgit2's work-tree text, the path the folder found.
  EXPECT_EQ(first.repo, (core::RepoRef{.id = (root / ".hidden" / "r").string() + "/",
                                       .path = (root / ".hidden" / "r").string(),
                                       .display_name = "r",
                                       .kind = core::RepoKind::Repo}));
  EXPECT_EQ(first.status.id, first.repo.id);
  EXPECT_EQ(first.status.branch, "main");
}

TEST(GroupSnapshot, RootGivenThroughALinkIsCanonical) {
  testing::isolate_git_environment();
  TempDir dir;
  make_repo(dir.path() / "real" / "r");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
  const auto s = snapshot_of(dir.path() / "alias" / ".");
  EXPECT_EQ(s.root.path, (dir.path() / "real").string());
  ASSERT_EQ(s.repos.size(), 1u);
  EXPECT_EQ(s.repos[0].repo.path, (dir.path() / "real" / "r").string());
}

TEST(GroupSnapshot, CountsTotalsAndDirtyRepos) {
  testing::isolate_git_environment();
  TempDir dir;
  const auto root = dir.path();

  const auto clean = root / "clean";
  make_repo(clean);

  const auto untracked = root / "untracked";  // no commit yet: only untracked files
  init_repo(untracked);
  write_file(untracked / "new.txt", "n\n");
  write_file(untracked / "folder" / "one.txt", "1\n");  // one entry for the folder
  write_file(untracked / "folder" / "two.txt", "2\n");

  const auto mixed = root / "mixed";
  make_changed_tree(mixed);

  const auto conflict = root / "conflict";
  init_repo(conflict);
  commit_files(conflict, {{"c.txt", "base\n"}, {"d.txt", "base\n"}});
  git(conflict, {"switch", "-q", "-c", "other"});
  commit_files(conflict, {{"c.txt", "other\n"}, {"d.txt", "other\n"}});
  git(conflict, {"switch", "-q", "main"});
  commit_files(conflict, {{"c.txt", "main\n"}, {"d.txt", "main\n"}});
  testing::try_git(conflict, {"merge", "-q", "other"});

  const auto s = snapshot_of(root);
  ASSERT_EQ(s.repos.size(), 4u);
  const struct {
    const char* name;
    bool dirty;
    ChangeCounts counts;
  } expected[] = {
      {"clean", false, {}},
      {"conflict", true, {.conflicted = 2}},
      {"mixed", true, {.staged = 8, .unstaged = 4, .untracked = 4}},
      {"untracked", true, {.untracked = 2}},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(s.repos[i].repo.display_name, expected[i].name);
    EXPECT_EQ(s.repos[i].status.dirty, expected[i].dirty);
    EXPECT_EQ(s.repos[i].changes, expected[i].counts);
  }
  EXPECT_EQ(s.totals, (ChangeCounts{.staged = 8, .unstaged = 4, .untracked = 6, .conflicted = 2}));
  EXPECT_EQ(s.dirty_repos, 3u);

  // The snapshot reads one status list per child; it must agree with the full status summary
  // and the lengths of the change lists.
  for (const auto& child : s.repos) {
    SCOPED_TRACE(child.repo.path);
    EXPECT_EQ(read_repo_status(child.repo.path), child.status);
    auto diff = read_repo_diff(child.repo.path);
    ASSERT_TRUE(diff) << error_text(diff);
    EXPECT_EQ(child.changes, (ChangeCounts{.staged = diff->staged.size(),
                                           .unstaged = diff->unstaged.size(),
                                           .untracked = diff->untracked.size(),
                                           .conflicted = diff->conflicted.size()}));
  }
}

TEST(GroupSnapshot, ChildFailsAsItsChangeListsWould) {
  testing::isolate_git_environment();
  TempDir dir;
  const auto repo = dir.path() / "r";
  make_repo(repo);
  // HEAD names a commit that is not in the object store: the status summary absorbs it, the
  // change lists do not.
  write_file(repo / ".git" / "refs" / "heads" / "main", std::string(40, '1') + "\n");
  ASSERT_TRUE(read_repo_status(repo.string()));
  const auto diff = read_repo_diff(repo.string());
  ASSERT_FALSE(diff);
  EXPECT_EQ(error_text(group_snapshot(dir.str())), display(diff.error()));
}

// The snapshot does not print patches, but a child whose patches cannot be printed fails as its
// change lists do.
TEST(GroupSnapshot, ChildWithAMissingObjectFailsAsItsChangeListsWould) {
  testing::isolate_git_environment();
  const struct {
    const char* name;
    void (*change)(const fs::path&);
    std::string lost_content;  // the blob whose object is removed
  } cases[] = {
      {"staged blob",
       [](const fs::path& r) {
         write_file(r / "f.txt", "staged text\n");
         git(r, {"add", "f.txt"});
       },
       "staged text\n"},
      {"committed blob of a file changed in the work tree",
       [](const fs::path& r) { write_file(r / "f.txt", "work tree text\n"); }, "f\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto repo = dir.path() / "r";
    make_repo(repo);
    c.change(repo);
    testing::write_file(dir.path() / "blob", c.lost_content);
    const std::string hex = testing::git(dir.path(), {"hash-object", "blob"}).substr(0, 40);
    fs::remove(dir.path() / "blob");
    ASSERT_TRUE(fs::remove(repo / ".git" / "objects" / hex.substr(0, 2) / hex.substr(2)));
    const auto diff = read_repo_diff(repo.string());
    ASSERT_FALSE(diff);
    EXPECT_EQ(error_text(group_snapshot(dir.str())), display(diff.error()));
  }
}

// Children read side by side give the reply of a reading one after another: the same children
// in path order, and of two failing children the error of the first in that order, even when a
// later one fails first.
TEST(GroupSnapshot, ReadingOnSeveralThreadsGivesTheSameReply) {
  testing::isolate_git_environment();
  TempDir dir;
  const auto root = dir.path();
  for (int i = 0; i < 6; ++i) {
    make_repo(root / ("a" + std::to_string(i)));
    make_repo(root / ("c" + std::to_string(i)));
  }
  write_file(root / "a2" / "f.txt", "changed\n");
  write_file(root / "c4" / "new.txt", "new\n");
  const auto sequential = snapshot_of(root);
  ASSERT_EQ(sequential.repos.size(), 12u);
  ASSERT_EQ(sequential.dirty_repos, 2u);

  // Two broken folders side by side: whichever fails first, the reply names "b".
  TempDir broken_dir;
  const auto broken = broken_dir.path();
  for (int i = 0; i < 6; ++i) make_repo(broken / ("a" + std::to_string(i)));
  fs::create_directories(broken / "b" / ".git");
  fs::create_directories(broken / "d" / ".git");

  for (const std::size_t threads : {std::size_t{0}, std::size_t{1}, std::size_t{2},
                                    std::size_t{3}, std::size_t{16}}) {
    SCOPED_TRACE(threads);
    const auto s = group_snapshot(root.string(), {.threads = threads});
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_EQ(*s, sequential);
    EXPECT_EQ(error_text(group_snapshot(broken.string(), {.threads = threads})),
              "path is not a git repository: " + (broken / "b").string());
  }
}

TEST(GroupSnapshot, EmptyGroup) {
  TempDir dir;
  fs::create_directories(dir.path() / "deep" / "er" / "still");
  const auto s = snapshot_of(dir.path());
  EXPECT_TRUE(s.repos.empty());
  EXPECT_EQ(s.totals, ChangeCounts{});
  EXPECT_EQ(s.dirty_repos, 0u);
}

TEST(GroupSnapshot, UnusableGitEntryFailsAsNotARepository) {
  testing::isolate_git_environment();
  // Inside another work tree, discovery from the broken folder would find the enclosing
  // repository; the child must be the folder's own repository or nothing.
  const struct {
    const char* name;
    void (*make)(const fs::path& git_entry);
  } cases[] = {
      {"empty .git file", [](const fs::path& p) { write_file(p, ""); }},
      {"empty .git folder", [](const fs::path& p) { fs::create_directories(p); }},
      {".git file pointing nowhere",
       [](const fs::path& p) { write_file(p, "gitdir: /nowhere\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_repo(dir.path());
    const auto broken = dir.path() / "broken";
    fs::create_directories(broken);
    c.make(broken / ".git");
    EXPECT_EQ(error_text(group_snapshot(dir.str())),
              "path is not a git repository: " + broken.string());
  }
}

TEST(GroupSnapshot, SystemErrors) {
  TempDir dir;
  write_file(dir.path() / "file.txt", "x");
  EXPECT_EQ(error_text(group_snapshot((dir.path() / "missing").string())),
            "No such file or directory (os error 2)");
  EXPECT_EQ(error_text(group_snapshot((dir.path() / "file.txt").string())),
            "Not a directory (os error 20)");
  EXPECT_EQ(error_text(group_snapshot(std::string("a\0b", 3))),
            "file name contained an unexpected NUL byte");
}

TEST(GroupSnapshot, UnreadableFolderFailsTheWholeSnapshot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  testing::isolate_git_environment();
  TempDir dir;
  make_repo(dir.path() / "ok");
  fs::create_directories(dir.path() / "locked" / "inner");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EQ(error_text(group_snapshot(dir.str())), "Permission denied (os error 13)");
}

TEST(GroupSnapshot, NonUtf8FolderNamesStayBytesInPaths) {
  testing::isolate_git_environment();
  TempDir dir;
  const std::string name = "caf\xE9";
  make_repo(dir.path() / name);
  const auto s = snapshot_of(dir.path());
  ASSERT_EQ(s.repos.size(), 1u);
  EXPECT_EQ(s.repos[0].repo.path, dir.str() + "/" + name);
  EXPECT_EQ(s.repos[0].repo.display_name, "caf\xEF\xBF\xBD");
  EXPECT_EQ(s.repos[0].repo.id, dir.str() + "/caf\xEF\xBF\xBD/");
}

TEST(FindRepos, DeepTreeWithoutRecursionLimit) {
  TempDir dir;
  fs::path p = dir.path();
  for (int i = 0; i < 300; ++i) p /= "d";
  fs::create_directories(p / ".git");
  std::vector<std::string> found;
  ASSERT_TRUE(find_repos(dir.str(), dir.str(), found));
  EXPECT_EQ(found, std::vector<std::string>{p.string()});
}

}  // namespace
}  // namespace brisenvolt::repo
