#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/git_children.hpp"
#include "support.hpp"
#include "test_names.hpp"

namespace brisenvolt::host {
namespace {
namespace fs = std::filesystem;

TEST(SyncCommands, ArgumentErrors) {
  for (const char* name : {"sync_repo_changes", "publish_repo_branch"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, payload("{}")).text, std::string("invalid args `path` for command `") +
                                                  name + "`: command " + name +
                                                  " missing required key path");
    EXPECT_EQ(call(name, payload(R"({"path":7})")).text,
              std::string("invalid args `path` for command `") + name +
                  "`: invalid type: integer `7`, expected a string");
  }
}

TEST(SyncCommands, RepliesTheSummaryOrTheEngineText) {
  isolate_git_environment();
  TempDir dir;
  const auto bare = dir.path() / "remote.git";
  const auto work = dir.path() / "work";
  init_work_and_bare(work, bare);

  EXPECT_EQ(call("publish_repo_branch", payload(path_payload(work))),
            (Reply{false, "no git remote configured"}));
  git(work, {"remote", "add", "origin", bare.string()});
  EXPECT_EQ(call("publish_repo_branch", payload(path_payload(work))),
            (Reply{true, R"({"summary":"Published main to origin"})"}));
  EXPECT_EQ(call("sync_repo_changes", payload(path_payload(work))),
            (Reply{true, R"({"summary":"Synced main with origin"})"}));
  const auto outside = dir.path() / "plain";
  fs::create_directories(outside);
  EXPECT_EQ(call("sync_repo_changes", payload(path_payload(outside))),
            (Reply{false, "path is not a git repository: " + outside.string()}));
}

// A process that has ended, whether or not its parent has collected it.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
}

// What the program does when its window closes during a sync whose remote never answers: git and
// its ssh are ended, the sync fails instead of hanging, and no git starts after that. It runs in a
// child process, since no git can start there afterwards.
void end_a_hanging_sync() {
  isolate_git_environment();
  TempDir dir;
  const auto bare = dir.path() / "remote.git";
  const auto work = dir.path() / "work";
  init_work_and_bare(work, bare);
  git(work, {"remote", "add", "origin", "fakehost:" + bare.string()});
  const testing::FakeSsh ssh(dir.path());  // never let through
  ::setenv("GIT_SSH_COMMAND", ssh.script.c_str(), 1);
  ::setenv("GIT_SSH_VARIANT", "simple", 1);

  std::promise<Reply> reply;
  auto synced = reply.get_future();
  std::thread([&] {
    reply.set_value(call("sync_repo_changes", payload(path_payload(work))));
  }).detach();
  const pid_t ssh_pid = ssh.wait_started();
  // A helper left running would hold the test's output open; it goes before any failure exit.
  // _Exit runs no destructor, so the folder goes here too.
  const auto fail = [&](int code, const char* why) {
    if (ssh_pid > 0) ::kill(-::getpgid(ssh_pid), SIGKILL);
    std::fprintf(stderr, "%s\n", why);
    std::error_code ignored;
    fs::remove_all(dir.path(), ignored);
    std::_Exit(code);
  };
  if (ssh_pid == 0) fail(2, "git never reached the remote");

  repo::end_git_children(std::chrono::milliseconds(1000));
  if (synced.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    fail(3, "the sync still waits");
  }
  if (synced.get().ok) fail(4, "the sync succeeded");
  // ssh closes its end of git's output as it exits, a moment before it is a zombie, and the sync
  // may answer in that moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended(ssh_pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended(ssh_pid)) fail(5, "ssh still runs");
  if (call("publish_repo_branch", payload(path_payload(work))).ok) fail(6, "a git started");
  std::error_code ignored;
  fs::remove_all(dir.path(), ignored);
  std::_Exit(0);
}

TEST(SyncCommandsDeathTest, EndingTheGitChildrenEndsAHangingSyncAndStartsNoOtherGit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_a_hanging_sync(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brisenvolt::host
