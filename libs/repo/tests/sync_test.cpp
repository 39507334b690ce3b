/*
 * Tests the engine's git runner and its sync and publish operations by running real git on
 * temporary repositories. run_git is checked for its error text, its working folder, its session
 * and a missing git binary. pick_remote is checked for preferring the upstream's remote, then
 * origin, then the first remote listed. sync_branch and publish_branch run against a bare remote
 * and a clone, and every refusal must leave the remote's main where it was.
 */
#include "brisenvolt/repo/sync.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "git.hpp"
#include "remote.hpp"
#include "run_git.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::git;  // the engine has a namespace of that name

// Trailing newlines are stripped so commit ids compare as plain strings; rev may also be a branch
// or @{upstream}.
std::string head_of(const fs::path& dir, const std::string& rev = "HEAD") {
  auto out = git(dir, {"rev-parse", rev});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Success prints as <success>, so success and failure cases share one string comparison.
std::string error_text(const auto& result) {
  return result ? std::string("<success>") : display(result.error());
}

// A bare remote with one commit on main, and a clone of it to work in.
struct Remote {
  // Declared first, so its path exists when bare and work are initialised.
  TempDir dir;
  fs::path bare = dir.path() / "remote.git";
  fs::path work = dir.path() / "work";

  Remote() {
    testing::isolate_git_environment();
    // The bare remote is filled by a push from a separate seed repository, then cloned into work,
    // so the clone's origin points at it.
    git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
    const auto seed = dir.path() / "seed";
    init_repo(seed);
    commit_files(seed, {{"a.txt", "a\n"}});
    git(seed, {"push", "-q", bare.string(), "main"});
    git(dir.path(), {"clone", "-q", bare.string(), work.string()});
  }

  // Another clone that pushes one more commit to the remote's main.
  void advance_remote(const std::string& file) {
    // Named after the file, so each call makes its own clone.
    const auto other = dir.path() / ("other-" + file);
    git(dir.path(), {"clone", "-q", bare.string(), other.string()});
    commit_files(other, {{file, "theirs\n"}});
    git(other, {"push", "-q", "origin", "main"});
  }
};

TEST(RunGit, ExitStatusAndOutput) {
  testing::isolate_git_environment();
  TempDir dir;
  // git's "!" aliases run a shell command, which lets one test steer what git writes and returns.
  auto alias = [](const std::string& script) {
    return std::vector<std::string>{"-c", "alias.t=!" + script, "t"};
  };
  // 300000 bytes is more than a Linux pipe buffer holds, so reading one pipe to the end before the
  // other would block.
  const std::string big(300000, 'b');
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // "<success>" when git must succeed
  } cases[] = {
      {"success drops the output", alias("echo out; echo err >&2"), "<success>"},
      {"standard error wins, trimmed",
       alias("echo out; printf '\\n  bad thing \\n\\t' >&2; exit 3"), "bad thing"},
      {"standard output when standard error is blank", alias("echo ' only out '; echo >&2; exit 1"),
       "only out"},
      {"nothing written gives an empty text", alias("exit 1"), ""},
      {"invalid UTF-8 becomes U+FFFD", alias("printf 'x\\377y' >&2; exit 1"), "x\xEF\xBF\xBDy"},
      {"standard input is the null device", alias("wc -c; exit 1"), "0"},
      {"both pipes drained together",
       alias("head -c 300000 /dev/zero | tr '\\0' a; "
             "head -c 300000 /dev/zero | tr '\\0' b >&2; exit 1"),
       big},
      {"killed by a signal is a failure", alias("kill -9 $PPID"), "git was killed by signal 9"},
      {"git's own message",
       {"rev-parse", "HEAD"},
       "fatal: not a git repository (or any of the parent directories): .git"},
  };
  // In the signal case, the script kills its parent, git itself, with signal 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(run_git(dir.str(), c.args)), c.error);
  }
}

TEST(RunGit, RunsInTheGivenFolderInItsOwnSession) {
  testing::isolate_git_environment();
  TempDir dir;
  init_repo(dir.path());
  fs::create_directories(dir.path() / "sub" / "deeper");
  // Field 6 of /proc/PID/stat is the session; git is the shell's parent and must lead its own.
  const std::vector<std::string> args = {
      "-c", "alias.t=!echo \"$GIT_PREFIX|$(cut -d' ' -f6 /proc/$$/stat)|$PPID\"; exit 1", "t"};
  // Run from sub/deeper, so GIT_PREFIX shows git's working folder relative to the work tree.
  const auto text = error_text(run_git((dir.path() / "sub" / "deeper").string(), args));
  const auto first = text.find('|'), second = text.rfind('|');
  ASSERT_NE(first, second) << text;
  EXPECT_EQ(text.substr(0, first), "sub/deeper/");
  const auto session = text.substr(first + 1, second - first - 1);
  // The session id equals the shell's parent's pid, which is git's, so git leads its own session.
  EXPECT_EQ(session, text.substr(second + 1));
  // The session also differs from the test's own.
  EXPECT_NE(session, std::to_string(::getsid(0)));
}

TEST(RunGit, GitNotFoundGivesTheSystemText) {
  TempDir empty;
  // PATH is saved and restored around the call so later tests still find git; the empty folder
  // holds no git.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.str().c_str(), 1);
  const std::vector<std::string> args = {"--version"};
  auto r = run_git(empty.str(), args);
  ::setenv("PATH", saved.c_str(), 1);
  // The OS error for a missing program, as run_git displays it.
  EXPECT_EQ(error_text(r), "No such file or directory (os error 2)");
}

TEST(PickRemote, ChoosesTheUpstreamsRemoteElseOriginElseTheFirst) {
  testing::isolate_git_environment();
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // git commands run in the repository
    std::string expected;
  } cases[] = {
      {"upstream's remote beats origin",
       {{"remote", "add", "origin", "/nowhere/o"},
        {"remote", "add", "upstream", "/nowhere/u"},
        {"config", "branch.main.remote", "upstream"},
        {"config", "branch.main.merge", "refs/heads/main"}},
       "upstream"},
      {"a remote whose name holds a slash",
       {{"remote", "add", "origin", "/nowhere/o"},
        {"remote", "add", "team/a", "/nowhere/t"},
        {"config", "branch.main.remote", "team/a"},
        {"config", "branch.main.merge", "refs/heads/main"}},
       "team/a"},
      {"a local upstream is no remote, even when a remote is named like its first part",
       {{"branch", "feature/base"},
        {"remote", "add", "feature", "/nowhere/f"},
        {"remote", "add", "origin", "/nowhere/o"},
        {"branch", "-q", "--set-upstream-to=feature/base", "main"}},
       "origin"},
      {"an upstream naming a removed remote falls back",
       {{"remote", "add", "origin", "/nowhere/o"},
        {"config", "branch.main.remote", "gone"},
        {"config", "branch.main.merge", "refs/heads/main"}},
       "origin"},
      {"no upstream: origin among others",
       {{"remote", "add", "backup", "/nowhere/b"}, {"remote", "add", "origin", "/nowhere/o"}},
       "origin"},
      {"no upstream and no origin: the first listed",
       {{"remote", "add", "beta", "/nowhere/b"}, {"remote", "add", "alpha", "/nowhere/a"}},
       "alpha"},
      {"no remote at all", {}, "no git remote configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "a\n"}});
    // The commands run in order after the first commit, so main already exists when the branch
    // config is set.
    for (const auto& cmd : c.setup) git(dir.path(), cmd);
    auto repo = git::open_repo(dir.str());
    ASSERT_TRUE(repo);
    auto remote = pick_remote(repo->get());
    // A failure's display text is compared the same way a remote name is.
    EXPECT_EQ(remote ? *remote : display(remote.error()), c.expected);
  }
}

TEST(SyncBranch, PullsFastForwardThenPushes) {
  Remote r;
  r.advance_remote("theirs.txt");
  // The clone is one commit behind, so syncing fast-forwards main.
  auto pulled = sync_branch(r.work.string());
  ASSERT_TRUE(pulled) << error_text(pulled);
  EXPECT_EQ(pulled->summary, "Synced main with origin");
  EXPECT_EQ(head_of(r.work), head_of(r.bare, "main"));

  commit_files(r.work, {{"mine.txt", "mine\n"}});
  // A folder below the work-tree root serves as git's working folder as it is.
  fs::create_directories(r.work / "sub");
  write_file(r.work / "sub" / "keep.txt", "x");
  // Called from a subfolder that holds an untracked file; the push must still reach the remote.
  auto pushed = sync_branch((r.work / "sub").string());
  ASSERT_TRUE(pushed) << error_text(pushed);
  EXPECT_EQ(head_of(r.bare, "main"), head_of(r.work));
}

TEST(SyncBranch, DivergedPullIsRefusedAndNothingIsPushed) {
  Remote r;
  r.advance_remote("theirs.txt");
  const auto remote_before = head_of(r.bare, "main");
  commit_files(r.work, {{"mine.txt", "mine\n"}});
  // Both sides have a new commit, so the pull cannot fast-forward.
  const auto text = error_text(sync_branch(r.work.string()));
  EXPECT_TRUE(text.ends_with("fatal: Not possible to fast-forward, aborting.")) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.front()))) << "not trimmed";
  // Nothing was pushed after the refused pull.
  EXPECT_EQ(head_of(r.bare, "main"), remote_before);
}

TEST(PublishBranch, PushesAndRecordsTheUpstream) {
  Remote r;
  git(r.work, {"switch", "-q", "-c", "feature/x"});
  commit_files(r.work, {{"f.txt", "f\n"}});
  auto published = publish_branch(r.work.string());
  ASSERT_TRUE(published) << error_text(published);
  EXPECT_EQ(published->summary, "Published feature/x to origin");
  EXPECT_EQ(head_of(r.bare, "feature/x"), head_of(r.work));
  // @{upstream} resolving to origin/feature/x shows that the upstream was recorded.
  EXPECT_EQ(head_of(r.work, "@{upstream}"), head_of(r.work, "origin/feature/x"));
}

TEST(SyncAndPublish, RefusalsAndGitFailures) {
  testing::isolate_git_environment();
  using Op = std::expected<OperationSummary, EngineError> (*)(const std::string&);
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // git commands run in the clone
    std::string sync_error;                       // a prefix of the expected text
    std::string publish_error;
  } cases[] = {
      {"detached HEAD is refused before the remote is chosen",
       {{"remote", "remove", "origin"}, {"checkout", "-q", "--detach"}},
       "cannot sync a detached HEAD",
       "cannot publish a detached HEAD"},
      {"no remote",
       {{"remote", "remove", "origin"}},
       "no git remote configured",
       "no git remote configured"},
      {"a remote that is a missing folder",
       {{"remote", "set-url", "origin", "/nonexistent/brisenvolt-remote"}},
       "fatal: '/nonexistent/brisenvolt-remote' does not appear to be a git repository",
       "fatal: '/nonexistent/brisenvolt-remote' does not appear to be a git repository"},
      {"a remote name that git would read as an option",
       {{"remote", "remove", "origin"},
        {"config", "remote.--upload-pack=touch marker.url", "/nowhere"}},
       "remote name begins with \"-\" and would be read by git as an option: "
       "--upload-pack=touch marker",
       "remote name begins with \"-\" and would be read by git as an option: "
       "--upload-pack=touch marker"},
      {"a branch name that git would read as an option",
       {{"update-ref", "refs/heads/--all", "HEAD"}, {"symbolic-ref", "HEAD", "refs/heads/--all"}},
       "branch name begins with \"-\" and would be read by git as an option: --all",
       "branch name begins with \"-\" and would be read by git as an option: --all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs against both operations, each on a fresh Remote, so one operation's setup or
    // effects cannot reach the other.
    for (const auto& [op, expected] : {std::pair<Op, std::string>{sync_branch, c.sync_error},
                                       {publish_branch, c.publish_error}}) {
      Remote r;
      for (const auto& cmd : c.setup) git(r.work, cmd);
      const auto remote_before = head_of(r.bare, "main");
      const auto text = error_text(op(r.work.string()));
      EXPECT_TRUE(text.starts_with(expected)) << text;
      EXPECT_EQ(head_of(r.bare, "main"), remote_before);
      // One remote name embeds --upload-pack=touch marker; the absence of a marker file shows git
      // never read it as an option.
      EXPECT_FALSE(fs::exists(r.work / "marker"));
    }
  }
}

TEST(SyncAndPublish, EarlyFailures) {
  testing::isolate_git_environment();
  TempDir dir;
  const auto outside = (dir.path() / "not-a-repo").string();
  fs::create_directories(outside);
  // The error names the given path as it was passed.
  EXPECT_EQ(error_text(sync_branch(outside)), "path is not a git repository: " + outside);
  EXPECT_EQ(error_text(publish_branch(outside)), "path is not a git repository: " + outside);

  const auto unborn = dir.path() / "unborn";
  init_repo(unborn);
  git(unborn, {"remote", "add", "origin", "/nowhere"});
  // libgit2's own text for a branch without commits, in the display form.
  const auto text = error_text(sync_branch(unborn.string()));
  // Only the code part is checked, because the message text comes from libgit2.
  EXPECT_NE(text.find("code=UnbornBranch (-9)"), std::string::npos) << text;
}

}  // namespace
}  // namespace brisenvolt::repo
