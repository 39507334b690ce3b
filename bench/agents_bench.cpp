// The cost of one agent listing without its 250 ms pause, on a fake /proc of 2,000 processes
// (the real /proc of this machine for comparison), and the target attachment on its own.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "brisenvolt/agents/detect.hpp"
#include "brisenvolt/agents/targets.hpp"
#include "fake_proc.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brisenvolt;

// Pids run 100, 103, … 6097 (100 + 3 × 1999), so the 2,000 entries never collide and leave gaps a
// real /proc also has.
constexpr int kProcesses = 2000;

// A fake /proc built once for the whole run: mostly shells and servers, one in a hundred an
// agent, one in ten a kernel thread without exe or cmdline.
class FakeProcFolder {
 public:
  FakeProcFolder() {
    std::string templ = (fs::temp_directory_path() / "brisenvolt-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, which is why templ is a mutable
    // std::string passed by data().
    root_ = ::mkdtemp(templ.data());
    testing::FakeProc proc(root_, 8);
    for (int i = 0; i < kProcesses; ++i) {
      const auto pid = static_cast<std::uint32_t>(100 + i * 3);
      // Pids up to 199 hang off pid 1; from i = 34 (pid 202) each parent is the previous pid, 199,
      // giving one long chain of ancestry.
      testing::FakeProcess p{.pid = pid, .ppid = pid > 200 ? pid - 3 : 1};
      // The two special cases never overlap: i % 100 == 1 implies i % 10 == 1. That yields 200
      // kernel threads (i = 0, 10, …) and 20 agents (i = 1, 101, …, 1901).
      if (i % 10 == 0) {
        p.comm = "kworker/" + std::to_string(i);
        p.kernel_thread = true;
      } else if (i % 100 == 1) {
        p.comm = "node";
        p.exe = "/usr/bin/node";
        p.cmd = {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", "--resume"};
        // i % 7 folds the 20 agents onto seven project folders, so several agents share a cwd.
        p.cwd = "/home/dev/work/project-" + std::to_string(i % 7) + "/src";
      } else {
        p.comm = "bash";
        p.exe = "/usr/bin/bash";
        p.cmd = {"/usr/bin/bash", "-c", "exec some-server --port " + std::to_string(i)};
        p.cwd = "/home/dev";
      }
      // A distinct user time per process means no two entries look alike to the reader.
      p.utime = static_cast<std::uint64_t>(i);
      proc.add(p);
    }
    proc.set_system_times({.user = 100000, .idle = 900000});
  }
  // The error code swallows a failed removal; as a function-local static this runs only at program
  // exit.
  ~FakeProcFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const FakeProcFolder& fake() {
  // Built on first call, so the 2,000-entry folder is paid for outside every timed loop and only
  // by benchmarks that use it.
  static FakeProcFolder folder;
  return folder;
}

void BM_FullLoad(benchmark::State& state) {
  const auto& root = fake().root();
  for (auto _ : state) {
    // A fresh table per iteration times the complete load; BM_Refresh below loads once before
    // timing and measures only refresh.
    agents::ProcessTable table(root);
    table.load();
    benchmark::DoNotOptimize(table.entries().data());
  }
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
  agents::ProcessTable table(fake().root());
  table.load();
  for (auto _ : state) {
    table.refresh();
    benchmark::DoNotOptimize(table.entries().data());
  }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

void BM_FullLoadRealProc(benchmark::State& state) {
  for (auto _ : state) {
    agents::ProcessTable table("/proc");
    table.load();
    // Reports how many processes this machine had, since the real /proc varies run to run.
    state.counters["processes"] = static_cast<double>(table.entries().size());
  }
}
BENCHMARK(BM_FullLoadRealProc)->Unit(benchmark::kMillisecond);

void BM_RefreshRealProc(benchmark::State& state) {
  agents::ProcessTable table("/proc");
  table.load();
  for (auto _ : state) {
    table.refresh();
    benchmark::DoNotOptimize(table.entries().data());
  }
}
BENCHMARK(BM_RefreshRealProc)->Unit(benchmark::kMillisecond);

void BM_DetectAgentsWithoutPause(benchmark::State& state) {
  const auto& root = fake().root();
  for (auto _ : state) {
    // An empty pause removes the 250 ms wait, leaving only the reading cost.
    auto agents = agents::detect_agents({.proc_root = root, .pause = {}});
    benchmark::DoNotOptimize(agents.data());
  }
}
BENCHMARK(BM_DetectAgentsWithoutPause)->Unit(benchmark::kMillisecond);

void BM_DetectAgentsRealProcWithoutPause(benchmark::State& state) {
  for (auto _ : state) {
    auto agents = agents::detect_agents({.proc_root = "/proc", .pause = {}});
    benchmark::DoNotOptimize(agents.data());
  }
}
BENCHMARK(BM_DetectAgentsRealProcWithoutPause)->Unit(benchmark::kMillisecond);

// Twenty agents against two hundred registered entries.
void BM_AttachTargets(benchmark::State& state) {
  std::vector<agents::AgentInfo> found;
  for (int i = 0; i < 20; ++i) {
    // Agent i works in project-i/src/module, so its cwd lies beneath registered entry project-i
    // and beneath the group.
    found.push_back({.id = "pid-" + std::to_string(i),
                     .pid = static_cast<std::uint32_t>(i),
                     .cwd = "/home/dev/work/project-" + std::to_string(i) + "/src/module"});
  }
  std::vector<core::RepoRef> entries;
  for (int i = 0; i < 200; ++i) {
    const auto path = "/home/dev/work/project-" + std::to_string(i);
    entries.push_back({path, path, "project", core::RepoKind::Repo});
  }
  // One group entry enclosing every repository entry, so each agent sits under two candidates.
  entries.push_back({"/home/dev/work", "/home/dev/work", "work", core::RepoKind::Group});
  for (auto _ : state) {
    auto attached = agents::attach_agent_targets(found, entries);
    benchmark::DoNotOptimize(attached.data());
  }
}
BENCHMARK(BM_AttachTargets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
