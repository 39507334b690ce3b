#include "brisenvolt/repo/lane_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;

// One folder of repositories: r (with a folder and a file), a link to r, a linked worktree of r,
// a submodule of r, an independent repository inside r, a work tree with a separate git dir, and
// a work tree whose .git is a link to a git dir elsewhere.
class LaneKey : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_git_environment();
    init_repo(r);
    commit_files(r, {{"sub/file.txt", "x\n"}});
    fs::create_directory_symlink(r, link);
    git(r, {"worktree", "add", "-q", "-b", "side", (dir.path() / "wt").string()});

    init_repo(dir.path() / "module-source");
    commit_files(dir.path() / "module-source", {{"m.txt", "m\n"}});
    git(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
            (dir.path() / "module-source").string(), "mod"});

    init_repo(r / "inner");

    git(dir.path(), {"init", "-q", "--separate-git-dir", (dir.path() / "sep.git").string(),
                     (dir.path() / "sep").string()});

    init_repo(dir.path() / "holder");
    fs::rename(dir.path() / "holder" / ".git", dir.path() / "moved.git");
    fs::remove(dir.path() / "holder" / ".git", ec);
    fs::create_directory_symlink(dir.path() / "moved.git", dir.path() / "holder" / ".git");

    fs::create_directory(dir.path() / "plain");
  }

  static std::string canonical(const fs::path& p) { return fs::canonical(p).string(); }

  TempDir dir;
  fs::path r = dir.path() / "r";
  fs::path link = dir.path() / "link";
  std::error_code ec;
};

TEST_F(LaneKey, EveryPathOfOneRepositoryGivesItsGitDir) {
  const std::string own = canonical(r / ".git");
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> key;
  } cases[] = {
      {"the root", r.string(), own},
      {"the root with a slash", r.string() + "/", own},
      {"a folder inside", (r / "sub").string(), own},
      {"a file inside", (r / "sub" / "file.txt").string(), own},
      {"a spelling with . and ..", r.string() + "/./sub/..", own},
      {"a link to the root", link.string(), own},
      {"a folder through the link", (link / "sub").string(), own},
      {"the git dir itself", (r / ".git").string(), own},
      // Each of these has an index of its own.
      {"a linked worktree", (dir.path() / "wt").string(), canonical(r / ".git/worktrees/wt")},
      {"a submodule", (r / "mod").string(), canonical(r / ".git/modules/mod")},
      {"a repository inside, not a submodule", (r / "inner").string(), canonical(r / "inner/.git")},
      {"a separate git dir", (dir.path() / "sep").string(), canonical(dir.path() / "sep.git")},
      // Reached through its work tree or as itself: one repository.
      {"a .git that is a link", (dir.path() / "holder").string(),
       canonical(dir.path() / "moved.git")},
      {"that git dir by its own path", (dir.path() / "moved.git").string(),
       canonical(dir.path() / "moved.git")},
      // No repository: the caller keeps the text.
      {"a folder in no repository", (dir.path() / "plain").string(), std::nullopt},
      {"a path that does not exist", (dir.path() / "none").string(), std::nullopt},
      {"a missing folder in a repository", (r / "gone" / "..").string(), std::nullopt},
      {"a NUL in the path", r.string() + std::string(1, '\0') + "x", std::nullopt},
      {"an empty path", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lane_key(c.path), c.key);
  }
}

}  // namespace
}  // namespace brisenvolt::repo
