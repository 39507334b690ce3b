/*
 * Tests run_child on shell scripts: exit codes, signals and captured output and error streams,
 * both pipes drained together, the working folder and a new session, and start failures reported
 * as OsError. A last test checks that ChildGroup ends a running child and refuses new ones. shell
 * wraps a script as "sh -c", and program_in names a program to run in a folder.
 */
#include "brisenvolt/core/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "support.hpp"

namespace brisenvolt::core {
namespace {

ChildOptions shell(std::string script) {
  ChildOptions options;
  options.program = "sh";
  options.args = {"-c", std::move(script)};
  return options;
}

ChildOptions program_in(std::string program, std::string dir) {
  ChildOptions options;
  options.program = std::move(program);
  options.dir = std::move(dir);
  return options;
}

struct ExitCase {
  const char* name;
  std::string script;
  int code;
  int signal;
  std::string out;
  std::string err;
};

TEST(ChildProcess, GivesTheExitAndBothOutputs) {
  // A child killed by a signal is expected with code 0 and that signal. "cat" must end at once, so
  // standard input is expected to be empty. With no arguments after the script, "$0" is expected
  // to be "sh".
  const ExitCase cases[] = {
      {"success", "printf out; printf err >&2", 0, 0, "out", "err"},
      {"exit code", "echo failed >&2; exit 3", 3, 0, "", "failed\n"},
      {"exit code above 127", "exit 200", 200, 0, "", ""},
      {"killed by a signal", "echo before; kill -TERM $$", 0, SIGTERM, "before\n", ""},
      {"standard input is empty", "cat; echo done", 0, 0, "done\n", ""},
      {"arguments passed as they are", "printf '%s|' \"$0\" 'a b' '*'", 0, 0, "sh|a b|*|", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exit = run_child(shell(c.script));
    ASSERT_TRUE(exit.has_value()) << display(exit.error());
    EXPECT_EQ(exit->code, c.code);
    EXPECT_EQ(exit->signal, c.signal);
    EXPECT_EQ(exit->success(), c.code == 0 && c.signal == 0);
    EXPECT_EQ(exit->out, c.out);
    EXPECT_EQ(exit->err, c.err);
  }
}

TEST(ChildProcess, ReadsBothOutputsBeyondAPipeBuffer) {
  // Each output far above the 64 KiB a pipe holds; reading one to its end before the other
  // would hang.
  auto exit = run_child(shell("head -c 1000000 /dev/zero >&2; head -c 700000 /dev/zero"));
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->err.size(), 1000000u);
  EXPECT_EQ(exit->out.size(), 700000u);
}

TEST(ChildProcess, RunsInTheGivenFolderAndItsOwnSession) {
  testing::TempFolder t;
  // The script prints its folder, then its session id and its pid; equal ids mean the child leads
  // its own session.
  auto options = shell("pwd; ps -o sid= -p $$; ps -o pid= -p $$");
  options.dir = t.str();
  auto exit = run_child(options);
  ASSERT_TRUE(exit.has_value());
  std::istringstream lines(exit->out);
  std::string folder, sid, pid;
  std::getline(lines, folder);
  lines >> sid >> pid;
  // Both sides are made canonical, since the temporary folder's path may pass through a link.
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(t.path()));
  EXPECT_EQ(sid, pid);
}

TEST(ChildProcess, FailsWithTheSystemsErrorWhenItCannotStart) {
  testing::TempFolder t;
  const struct {
    const char* name;
    ChildOptions options;
    std::string text;
  } cases[] = {
      {"missing program", program_in("brisenvolt-no-such-program", ""),
       "No such file or directory (os error 2)"},
      {"missing folder", program_in("true", t.str() + "/none"),
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exit = run_child(c.options);
    ASSERT_FALSE(exit.has_value());
    EXPECT_EQ(display(exit.error()), c.text);
  }
}

TEST(ChildProcess, EndingAGroupEndsItsChildrenAndRefusesNewOnes) {
  testing::TempFolder t;
  const auto started = t.path() / "started";
  ChildGroup group;
  // The marker file shows the shell has started. exec replaces the shell with sleep, so the
  // reported exit is that of the sleeping child.
  auto options = shell("echo > '" + started.string() + "'; exec sleep 600");
  options.group = &group;
  std::expected<ChildExit, OsError> running;
  // run_child waits for the child to exit, so it runs on its own thread while this thread ends the
  // group.
  std::thread runner([&] { running = run_child(options); });
  // Once the child runs, it is listed: the group's lock is held from the spawn to the listing.
  while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  group.end_all(std::chrono::seconds(30));
  runner.join();
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->signal, SIGTERM);
  auto refused = run_child(options);
  ASSERT_FALSE(refused.has_value());
  // After end_all, a new run in the same group fails with ECANCELED.
  EXPECT_EQ(refused.error().number, ECANCELED);
}

}  // namespace
}  // namespace brisenvolt::core
