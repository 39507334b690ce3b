/*
 * Checks that ProcessTable builds one snapshot per process from a fake /proc tree that FakeProc
 * writes under a temporary folder. The fixture's loaded() runs a full load and turns each entry
 * into a snapshot with snapshot_process, and find() picks a snapshot by pid. The tests cover
 * several things: what a full load reads, and how names, parents and text are derived from it; the
 * parsing of awkward raw stat and cmdline files; the CPU percentage computed between a load and a
 * refresh; what refresh rereads or keeps; and sample_processes, its pid order and its empty result
 * for an absent root.
 */
#include "brisenvolt/agents/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_proc.hpp"
#include "test_names.hpp"

namespace brisenvolt::agents {
namespace {

using testing::SystemTimes;

class ProcessTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir's path, so dir must stay declared above proc, since members initialise in
  // declaration order.
  FakeProc proc{dir.path()};

  // A fresh table on each call, so a test sees the tree as it stands when loaded() runs.
  std::vector<ProcessSnapshot> loaded() {
    ProcessTable table(proc.root());
    table.load();
    return snapshots(table);
  }

  static std::vector<ProcessSnapshot> snapshots(const ProcessTable& table) {
    std::vector<ProcessSnapshot> out;
    for (const auto& e : table.entries()) out.push_back(snapshot_process(e));
    return out;
  }

  static const ProcessSnapshot* find(const std::vector<ProcessSnapshot>& all, std::uint32_t pid) {
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.pid == pid; });
    // Null when no snapshot has pid, which the tests assert before dereferencing.
    return it == all.end() ? nullptr : &*it;
  }
};

TEST_F(ProcessTest, FullLoadReadsEachProcess) {
  const struct {
    const char* name;
    FakeProcess process;
    ProcessSnapshot expected;
  } cases[] = {
      {"everything readable",
       {.pid = 10,
        .ppid = 2,
        .comm = "node",
        .exe = "/usr/bin/node",
        .cmd = {"node", "cli.js", "--x"},
        .cwd = "/work/a"},
       {.exe = "/usr/bin/node",
        .name = "node",
        .cmd = {"node", "cli.js", "--x"},
        .cwd = "/work/a",
        .parent = 2,
        .pid = 10}},
      {"unreadable exe takes the comm name, no cwd",
       {.pid = 11, .comm = "kworker/0:1", .exe = std::nullopt},
       {.name = "kworker/0:1", .parent = 1, .pid = 11}},
      {"name keeps an extension",
       {.pid = 12, .comm = "x", .exe = "/opt/tool/claude.bin"},
       {.exe = "/opt/tool/claude.bin", .name = "claude.bin", .parent = 1, .pid = 12}},
      {"executable replaced while running loses the kernel's marker",
       {.pid = 13, .comm = "codex", .exe = "/home/u/bin/codex (deleted)"},
       {.exe = "/home/u/bin/codex", .name = "codex", .parent = 1, .pid = 13}},
      {"root-only exe takes the comm name",
       {.pid = 14, .comm = "odd", .exe = "/"},
       {.exe = "/", .name = "odd", .parent = 1, .pid = 14}},
      {"exe ending in dot-dot takes the comm name",
       {.pid = 15, .comm = "odd", .exe = "/a/.."},
       {.exe = "/a/..", .name = "odd", .parent = 1, .pid = 15}},
      {"empty arguments are kept",
       {.pid = 16, .cmd = {"a", "", "b", ""}},
       {.name = "sh", .cmd = {"a", "", "b", ""}, .parent = 1, .pid = 16}},
      {"a kernel thread is named by comm; exe and cmdline are not read",
       {.pid = 19,
        .ppid = 2,
        .comm = "kworker/1:0",
        .exe = "/x/y",
        .cmd = {"z"},
        .cwd = "/",
        .kernel_thread = true},
       {.name = "kworker/1:0", .cwd = "/", .parent = 2, .pid = 19}},
      {"ppid 0 is no parent",
       {.pid = 17, .ppid = 0},
       {.name = "sh", .parent = std::nullopt, .pid = 17}},
      {"ill-formed bytes become U+FFFD",
       {.pid = 18, .exe = "/bin/a\xFFz", .cmd = {"a\xFF"}, .cwd = "/w/\xC3"},
       {.exe = "/bin/a\xEF\xBF\xBDz",
        .name = "a\xEF\xBF\xBDz",
        .cmd = {"a\xEF\xBF\xBD"},
        .cwd = "/w/\xEF\xBF\xBD",
        .parent = 1,
        .pid = 18}},
  };
  // Unset fields take the fake's defaults, which the expectations show as parent 1, name "sh" and
  // no exe.
  for (const auto& c : cases) proc.add(c.process);
  const auto all = loaded();
  // The count must equal the cases, so nothing else in the fake tree may become an entry, such as
  // the per-thread folders or the non-numeric names in the message.
  ASSERT_EQ(all.size(), std::size(cases)) << "threads under PID/task and non-numeric entries";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* s = find(all, c.process.pid);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, c.expected);
  }
}

TEST_F(ProcessTest, RawFilesThatNeedCarefulParsing) {
  proc.add({.pid = 20});
  // A command name with spaces and parentheses: fields count from the last ")".
  proc.write_raw(20, "stat", "20 (a) b (c) S 7 1 1 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 55 0 0 0\n");
  // Arguments rewritten in place, without the final NUL.
  proc.write_raw(20, "cmdline", std::string_view("one\0two three", 13));
  // A stat file that does not parse still yields an entry, with no parent and an empty name.
  proc.add({.pid = 21});
  proc.write_raw(21, "stat", "garbage");
  // Longer than one read buffer.
  const std::vector<std::string> long_cmd = {std::string(10000, 'a'), "b"};
  proc.add({.pid = 22, .cmd = long_cmd});
  const auto all = loaded();
  // Indexes follow pid order 20, 21, 22. In pid 20's stat the name runs from the first "(" to the
  // last ")", giving "a) b (c", and the field after state S gives parent 7.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].cmd, long_cmd);
  EXPECT_EQ(all[0].name, "a) b (c");
  EXPECT_EQ(all[0].parent, 7u);
  EXPECT_EQ(all[0].cmd, (std::vector<std::string>{"one", "two three"}));
  EXPECT_EQ(all[1].parent, std::nullopt);
  EXPECT_EQ(all[1].name, "");
}

TEST_F(ProcessTest, CpuFigureAgainstSystemTime) {
  const struct {
    const char* name;
    unsigned cpus;
    std::uint64_t process_ticks;  // growth of utime + stime, split over both
    SystemTimes system;           // growth of the "cpu" line
    // Process tick growth over total system tick growth, times cpus, times 100: 25 / (40 + 60) * 4
    // * 100 = 100.
    float expected;
  } cases[] = {
      {"one busy processor of four", 4, 25, {.user = 40, .idle = 60}, 100.0f},
      {"two busy processors", 4, 50, {.user = 50, .idle = 50}, 200.0f},
      {"idle", 8, 0, {.idle = 100}, 0.0f},
      {"every column but guest counts",
       1,
       8,
       {.user = 1,
        .nice = 1,
        .system = 1,
        .idle = 1,
        .iowait = 1,
        .irq = 1,
        .softirq = 1,
        .steal = 1,
        .guest = 50,
        .guest_nice = 50},
       100.0f},
      {"no system time passed", 4, 10, {}, 0.0f},
  };
  // In the guest case, the eight columns of 1 sum to 8, equal to the process ticks on one cpu, for
  // 100; so the 100 ticks in guest and guest_nice must be left out of the total.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    FakeProc fake(root.path(), c.cpus);
    // The baseline that load() reads: 2000 process ticks against 10000 system ticks.
    fake.add({.pid = 5, .utime = 1000, .stime = 1000});
    fake.set_system_times({.user = 5000, .idle = 5000});
    ProcessTable table(fake.root());
    table.load();
    // Odd growth is split unevenly so that the two parts still sum to it: 25 gives utime +12 and
    // stime +13.
    fake.set_cpu_times(5, 1000 + c.process_ticks / 2, 1000 + c.process_ticks - c.process_ticks / 2);
    // The baseline is added back so that refresh() sees exactly c.system as growth. With {} the
    // total does not move, and the expected figure is 0.
    auto s = c.system;
    s.user += 5000;
    s.idle += 5000;
    fake.set_system_times(s);
    table.refresh();
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_FLOAT_EQ(table.entries()[0].cpu_usage, c.expected);
  }
}

TEST_F(ProcessTest, RefreshRemovesAddsAndReadsOnlyCpuTimes) {
  proc.add({.pid = 30, .comm = "stays", .exe = "/bin/stays", .cmd = {"stays", "-v"}, .cwd = "/w"});
  proc.add({.pid = 31, .comm = "exits", .exe = "/bin/exits"});
  proc.add({.pid = 32, .comm = "late-exe", .exe = std::nullopt});
  proc.add({.pid = 33,
            .comm = "reused",
            .exe = "/bin/old",
            .cmd = {"old"},
            .cwd = "/w",
            .start_time = 1});
  // load() reads everything once; every change below happens between load and refresh.
  ProcessTable table(proc.root());
  table.load();

  proc.remove(31);
  proc.add(
      {.pid = 30, .comm = "stays", .exe = "/bin/stays", .cmd = {"changed"}, .cwd = "/elsewhere"});
  proc.add({.pid = 32, .comm = "late-exe", .exe = "/bin/found"});
  // Same pid but a different start_time, which the checks below show is treated as a new process.
  proc.add(
      {.pid = 33, .comm = "new", .exe = "/bin/new", .cmd = {"new"}, .cwd = "/w", .start_time = 2});
  proc.add(
      {.pid = 34, .ppid = 30, .comm = "born", .exe = "/bin/born", .cmd = {"born"}, .cwd = "/w"});
  // Per the checks below, refresh drops pid 31, keeps 30's loaded cmd and cwd, and rereads 32's
  // missing exe. For 33 and 34 it reads exe, name and parent, but not cmd or cwd.
  table.refresh();
  const auto all = snapshots(table);

  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(find(all, 31), nullptr) << "an exited process is removed";
  {
    SCOPED_TRACE("a known process keeps what the full load read");
    const auto* s = find(all, 30);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cmd, (std::vector<std::string>{"stays", "-v"}));
    EXPECT_EQ(s->cwd, "/w");
  }
  {
    SCOPED_TRACE("a missing exe is read again");
    const auto* s = find(all, 32);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->exe, "/bin/found");
    EXPECT_EQ(s->name, "found");
  }
  {
    SCOPED_TRACE("a reused pid is a new process");
    const auto* s = find(all, 33);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->exe, "/bin/new");
    EXPECT_TRUE(s->cmd.empty());
    EXPECT_EQ(s->cwd, std::nullopt);
  }
  {
    SCOPED_TRACE("a new process has no arguments and no cwd, but its exe, name and parent");
    const auto* s = find(all, 34);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, (ProcessSnapshot{.exe = "/bin/born", .name = "born", .parent = 30, .pid = 34}));
  }
}

TEST_F(ProcessTest, SamplingGivesOneSnapshotPerProcessInPidOrder) {
  for (const std::uint32_t pid : {300u, 7u, 42u}) proc.add({.pid = pid});
  // The pids were added out of order, so the sorted result comes from sampling itself; the pause
  // is empty.
  const auto all = sample_processes({.proc_root = proc.root(), .pause = {}});
  std::vector<std::uint32_t> pids;
  for (const auto& s : all) pids.push_back(s.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{7, 42, 300}));
}

TEST_F(ProcessTest, MissingRootGivesAnEmptyTable) {
  // A root that does not exist gives an empty result rather than an error.
  EXPECT_TRUE(sample_processes({.proc_root = dir.path() / "absent", .pause = {}}).empty());
}

}  // namespace
}  // namespace brisenvolt::agents
