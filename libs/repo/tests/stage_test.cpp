#include "brisenvolt/repo/stage.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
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
  // One check of the path for both, before anything is read; then the repository's own: its git
  // folder, and a path that names nothing.
  const struct {
    const char* name;
    std::string repo;
    std::string relative;
    std::string error;
  } cases[] = {
      {"empty path would take the whole tree", dir.str(), "", "repo path should not be empty"},
      {"dot is the whole tree", dir.str(), ".", "repo path `.` should not start with `.`"},
      {"dot folder is the whole tree", dir.str(), "./", "repo path `./` should not start with `.`"},
      {"nul in path", dir.str(), nul,
       "data contained a nul byte that could not be represented as a string"},
      {"above the work tree", dir.str(), "../outside/secret.txt",
       "repo path `../outside/secret.txt` should not start with `..`"},
      {"out of the work tree further down", dir.str(), "sub/../../x",
       "repo path `sub/../../x` should not contain `.` or `..`"},
      {"absolute", dir.str(), "/etc/passwd", "repo path `/etc/passwd` should be relative"},
      {"in the git folder", dir.str(), ".git/config",
       "repo path `.git/config` lies inside the repository's git folder"},
      {"the git folder itself", dir.str(), ".git/",
       "repo path `.git/` lies inside the repository's git folder"},
      {"names nothing", dir.str(), "nowhere.txt", "repo path `nowhere.txt` matches no file"},
      {"not a repository", missing, "a.txt", "path is not a git repository: " + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto staged = stage_file(c.repo, c.relative);
    ASSERT_FALSE(staged);
    EXPECT_EQ(display(staged.error()), c.error);
    if (c.error.ends_with("matches no file")) continue;  // unstage needs a commit for that
    auto unstaged = unstage_file(c.repo, c.relative);
    ASSERT_FALSE(unstaged);
    EXPECT_EQ(display(unstaged.error()), c.error);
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
  // The swap, staged as git add stages it.
  auto staged = [](std::function<void(const fs::path&)> swap, std::string path) {
    return [swap, path](const fs::path& r) {
      swap(r);
      git(r, {"add", "-A", path});
    };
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
       staged(swap_to_folder, "notes"),
       false, "notes"},
      {"file staged as a folder, the folder's file unstaged",
       staged(swap_to_folder, "notes"),
       false, "notes/today"},
      {"folder staged as a file, unstaged",
       staged(swap_to_file, "conf"),
       false, "conf"},
      {"folder staged as a file, one of its files unstaged",
       staged(swap_to_file, "conf"),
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

// Another writer beside the program, as an agent's git add is: every stage of either ends in the
// index. Two path texts of one repository are two writers too.
TEST(StageFile, OtherWritersKeepTheirWork) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"a.txt", "0\n"}, {"b.txt", "0\n"}});
  std::vector<std::string> theirs = {"add", "--"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = "agent/f" + std::to_string(i) + ".txt";
    write_file(r / name, "agent\n");
    theirs.push_back(name);
  }
  std::thread agent([&] {
    // git fails at once while the lock is held; the agent tries again until it is through.
    for (int attempt = 0; attempt < 10000; ++attempt) {
      if (testing::try_git(r, theirs).exit_code == 0) return;
    }
    ADD_FAILURE() << "git add never got the index";
  });
  std::thread other_path([&] {
    for (int i = 1; i <= 20; ++i) {
      write_file(r / "b.txt", std::to_string(i) + "\n");
      expect_ok(stage_file(dir.str() + "/", "b.txt"));
    }
  });
  for (int i = 1; i <= 20; ++i) {
    write_file(r / "a.txt", std::to_string(i) + "\n");
    expect_ok(stage_file(dir.str(), "a.txt"));
  }
  other_path.join();
  agent.join();
  const Names staged = staged_names(r);
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(staged.contains("agent/f" + std::to_string(i) + ".txt")) << i;
  }
  EXPECT_EQ(git(r, {"show", ":a.txt"}), "20\n");
  EXPECT_EQ(git(r, {"show", ":b.txt"}), "20\n");
}

// A process that no longer runs.
int ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// What a kill of the program left in the git folder goes with the next write; a lock of git's, or
// of a program still running, stays and is named.
TEST(StageFile, RemovesWhatACrashLeftBehind) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"a.txt", "0\n"}});
  const std::string dead = std::to_string(ended_process());
  write_file(r / ".git" / ("brisenvolt-" + dead + "-3.tmp"), "half an index");
  write_file(r / ".git" / ("brisenvolt-" + dead + "-4.tmp.lock"), "half an index");
  write_file(r / ".git" / "index.lock", "brisenvolt " + dead + "\n");
  write_file(r / "a.txt", "1\n");
  expect_ok(stage_file(dir.str(), "a.txt"));
  for (const auto& entry : fs::directory_iterator(r / ".git")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("brisenvolt-")) << entry.path();
  }
  EXPECT_FALSE(fs::exists(r / ".git" / "index.lock"));
  EXPECT_EQ(staged_names(r), (Names{"a.txt"}));

  for (const std::string& held : {std::string("DIRC"), "brisenvolt " + std::to_string(::getpid())}) {
    SCOPED_TRACE(held);
    write_file(r / ".git" / "index.lock", held);
    auto refused = stage_file(dir.str(), "a.txt");
    ASSERT_FALSE(refused);
    EXPECT_NE(display(refused.error()).find("Unable to create '" + (r / ".git/index.lock").string() +
                                            "': File exists."),
              std::string::npos)
        << display(refused.error());
    EXPECT_TRUE(fs::exists(r / ".git" / "index.lock"));
    fs::remove(r / ".git" / "index.lock");
  }
}

}  // namespace
}  // namespace brisenvolt::repo
