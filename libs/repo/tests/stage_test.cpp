#include "brisenvolt/repo/stage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "fixture.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::commit_files;
using testing::git;
using testing::init_repo;
using testing::TempDir;
using testing::write_file;
using Names = std::set<std::string>;

// The paths whose index entry differs from HEAD's commit.
Names staged_names(const fs::path& repo) {
  const std::string out = git(repo, {"diff", "--cached", "--name-only", "-z"});
  Names names;
  for (std::size_t start = 0; start < out.size();) {
    const auto end = out.find('\0', start);
    names.insert(out.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

void expect_ok(const std::expected<void, EngineError>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : display(r.error()));
}

// Names that mean more than themselves to libgit2's pattern matching, each beside a file the
// pattern would also match.
struct Literal {
  const char* name;
  const char* decoy;
};
constexpr Literal kLiterals[] = {
    {"a[b].txt", "ab.txt"}, {"x*.txt", "xy.txt"},    {"q?.txt", "qz.txt"},
    {"b\\s.txt", "bs.txt"}, {"!neg.txt", "neg.txt"}, {"#hash.txt", "hash.txt"},
    {" spaced ", "spaced"}, {"d[1]/", "d1/"},        {"d\\[1]/", "d[1]/"},
    {"nl\nd/", "nl/"},      {"tab\t/", "tab/"},
};

void write_pair(const fs::path& repo, const Literal& c, const std::string& content) {
  auto file_of = [&](std::string name) {
    return name.ends_with('/') ? repo / name / "f.txt" : repo / name;
  };
  write_file(file_of(c.name), content);
  write_file(file_of(c.decoy), content);
}

TEST(StageFile, TakesThePathLiterally) {
  for (const auto& c : kLiterals) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"base.txt", "b\n"}});
    write_pair(dir.path(), c, "new\n");
    expect_ok(stage_file(dir.str(), c.name));
    const std::string name = c.name;
    EXPECT_EQ(staged_names(dir.path()), (Names{name.ends_with('/') ? name + "f.txt" : name}));
  }
}

TEST(UnstageFile, TakesThePathLiterally) {
  for (const auto& c : kLiterals) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"base.txt", "b\n"}});
    write_pair(dir.path(), c, "new\n");
    git(dir.path(), {"add", "-A"});
    const Names before = staged_names(dir.path());
    expect_ok(unstage_file(dir.str(), c.name));
    Names expected = before;
    const std::string name = c.name;
    expected.erase(name.ends_with('/') ? name + "f.txt" : name);
    EXPECT_EQ(staged_names(dir.path()), expected);
  }
}

// Names that libgit2's pattern parser cuts or trims, and names whose escaped form is another
// file's name. After every call the staged set is exactly what was asked for.
TEST(StageAndUnstage, ActOnExactlyTheNamedPath) {
  const std::vector<std::string> names = {"nl\nx",  "cr\r", "tt\t", "a[b]",
                                          "a\\[b]", "x*y",  "x\\*y"};
  const Names never = {"nl", "cr", "tt", "ab", "xy"};
  for (const bool tracked : {false, true}) {
    SCOPED_TRACE(tracked ? "changed tracked files" : "new files");
    TempDir dir;
    const auto& r = dir.path();
    init_repo(r);
    commit_files(r, {{"base.txt", "b\n"}});
    for (const auto& n : names) write_file(r / n, "first\n");
    for (const auto& n : never) write_file(r / n, "decoy\n");
    if (tracked) {
      git(r, {"add", "-A"});
      git(r, {"commit", "-q", "-m", "all"});
      for (const auto& n : names) write_file(r / n, "second\n");
      for (const auto& n : never) write_file(r / n, "decoy changed\n");
    }
    Names expected;
    for (const auto& n : names) {
      SCOPED_TRACE("stage " + n);
      expect_ok(stage_file(r.string(), n));
      expected.insert(n);
      EXPECT_EQ(staged_names(r), expected);
    }
    for (const auto& n : names) {
      SCOPED_TRACE("unstage " + n);
      expect_ok(unstage_file(r.string(), n));
      expected.erase(n);
      EXPECT_EQ(staged_names(r), expected);
    }
  }
}

TEST(StageFile, WorkTreeStates) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"gone.txt", "g\n"}, {"mod.txt", "m\n"}, {".gitignore", "*.log\n"}});
  fs::remove(r / "gone.txt");
  write_file(r / "mod.txt", "changed\n");
  write_file(r / "ud" / "a.txt", "a\n");
  write_file(r / "ud" / "deep" / "b.txt", "b\n");
  write_file(r / "ud" / "skip.log", "ignored\n");
  write_file(r / "top.log", "ignored\n");

  expect_ok(stage_file(r.string(), "gone.txt"));
  expect_ok(stage_file(r.string(), "mod.txt"));
  expect_ok(stage_file(r.string(), "ud/"));
  expect_ok(stage_file(r.string(), "top.log"));
  EXPECT_EQ(staged_names(r), (Names{"gone.txt", "mod.txt", "ud/a.txt", "ud/deep/b.txt"}));
  EXPECT_EQ(git(r, {"diff", "--cached", "--name-status", "--", "gone.txt"}), "D\tgone.txt\n");
}

TEST(UnstageFile, NewFileBecomesUntrackedAgain) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"base.txt", "b\n"}});
  write_file(dir.path() / "new.txt", "n\n");
  git(dir.path(), {"add", "new.txt"});
  expect_ok(unstage_file(dir.str(), "new.txt"));
  EXPECT_EQ(git(dir.path(), {"status", "--porcelain"}), "?? new.txt\n");
}

TEST(StageAndUnstage, Refusals) {
  TempDir dir;
  init_repo(dir.path());
  write_file(dir.path() / "a.txt", "a\n");
  git(dir.path(), {"add", "a.txt"});
  const std::string nul("a\0b", 3);
  const std::string missing = dir.str() + "/nowhere";
  const struct {
    const char* name;
    std::string repo;
    std::string relative;
    std::string stage_error;
    std::string unstage_error;
  } cases[] = {
      {"empty path would take the whole tree", dir.str(), "", "repo path should not be empty",
       "repo path should not be empty"},
      {"dot is the whole tree", dir.str(), ".", "repo path `.` names the whole work tree",
       "repo path `.` names the whole work tree"},
      {"dot folder is the whole tree", dir.str(), "./", "repo path `./` names the whole work tree",
       "repo path `./` names the whole work tree"},
      {"nul in path", dir.str(), nul,
       "data contained a nul byte that could not be represented as a string",
       "data contained a nul byte that could not be represented as a string"},
      {"not a repository", missing, "a.txt", "path is not a git repository: " + missing,
       "path is not a git repository: " + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto staged = stage_file(c.repo, c.relative);
    ASSERT_FALSE(staged);
    EXPECT_EQ(display(staged.error()), c.stage_error);
    auto unstaged = unstage_file(c.repo, c.relative);
    ASSERT_FALSE(unstaged);
    EXPECT_EQ(display(unstaged.error()), c.unstage_error);
  }
  // A folder on the way that is a link: what is staged would be read from outside the work tree.
  testing::TempDir outside;
  write_file(outside.path() / "f.txt", "outside\n");
  fs::create_directory_symlink(outside.path(), dir.path() / "ln");
  auto through = stage_file(dir.str(), "ln/f.txt");
  ASSERT_FALSE(through);
  EXPECT_EQ(display(through.error()), "repo path `ln/f.txt` passes through a symbolic link");

  // No first commit: HEAD cannot be read, and the index keeps the file.
  auto r = unstage_file(dir.str(), "a.txt");
  ASSERT_FALSE(r);
  EXPECT_NE(display(r.error()).find("; class=Reference (4); code=UnbornBranch (-9)"),
            std::string::npos)
      << display(r.error());
  EXPECT_EQ(git(dir.path(), {"status", "--porcelain"}), "A  a.txt\n?? ln\n");
}

// A path that changed between file, folder and link: staging or unstaging it leaves an index that
// git can write as a tree, the same index git add or git reset leaves.
TEST(StageAndUnstage, FileAndFolderSwapsLeaveAnIndexGitCanWrite) {
  auto swap_to_file = [](const fs::path& r) {
    fs::remove_all(r / "conf");
    write_file(r / "conf", "now a file\n");
  };
  auto swap_to_folder = [](const fs::path& r) {
    fs::remove(r / "notes");
    write_file(r / "notes" / "today", "a folder now\n");
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool stage;  // else unstage
    std::string path;
  } cases[] = {
      {"folder replaced by a file, staged", swap_to_file, true, "conf"},
      {"folder replaced by a link, staged",
       [](const fs::path& r) {
         fs::remove_all(r / "conf");
         fs::create_symlink("notes", r / "conf");
       },
       true, "conf"},
      {"file replaced by a folder, its entry staged", swap_to_folder, true, "notes/"},
      {"file replaced by a folder, a file in it staged", swap_to_folder, true, "notes/today"},
      {"file staged as a folder, unstaged",
       [&](const fs::path& r) {
         swap_to_folder(r);
         git(r, {"add", "-A", "notes"});
       },
       false, "notes"},
      {"file staged as a folder, the folder's file unstaged",
       [&](const fs::path& r) {
         swap_to_folder(r);
         git(r, {"add", "-A", "notes"});
       },
       false, "notes/today"},
      {"folder staged as a file, unstaged",
       [&](const fs::path& r) {
         swap_to_file(r);
         git(r, {"add", "-A", "conf"});
       },
       false, "conf"},
      {"folder staged as a file, one of its files unstaged",
       [&](const fs::path& r) {
         swap_to_file(r);
         git(r, {"add", "-A", "conf"});
       },
       false, "conf/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir ours, theirs;
    for (const auto* dir : {&ours, &theirs}) {
      const auto& r = dir->path();
      init_repo(r);
      // Paths that sort between a name and what is below it.
      commit_files(r, {{"a", "0\n"},
                       {"conf-x", "1\n"},
                       {"conf.d", "2\n"},
                       {"conf/a", "a\n"},
                       {"conf/b", "b\n"},
                       {"conf0", "3\n"},
                       {"notes", "n\n"},
                       {"notes.txt", "t\n"}});
      c.change(r);
    }
    if (c.stage) {
      expect_ok(stage_file(ours.str(), c.path));
      git(theirs.path(), {"add", "-A", "--", c.path});
    } else {
      expect_ok(unstage_file(ours.str(), c.path));
      git(theirs.path(), {"reset", "-q", "--", c.path});
    }
    EXPECT_EQ(testing::try_git(ours.path(), {"write-tree"}).exit_code, 0);
    EXPECT_EQ(git(ours.path(), {"diff", "--cached", "--name-status", "--no-renames"}),
              git(theirs.path(), {"diff", "--cached", "--name-status", "--no-renames"}));
  }
}

}  // namespace
}  // namespace brisenvolt::repo
