// Reads the real /proc while two children run: one keeps a processor busy, one sleeps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "brisenvolt/agents/detect.hpp"
#include "child.hpp"
#include "test_names.hpp"

namespace brisenvolt::agents {
namespace {

const AgentInfo* find(const std::vector<AgentInfo>& agents, pid_t pid) {
  for (const auto& a : agents) {
    if (a.pid == static_cast<std::uint32_t>(pid)) return &a;
  }
  return nullptr;
}

TEST(Live, BusyAndIdleChildrenOnTheRealProc) {
  testing::TempDir dir;
  // A shell named like a runtime host, so that the kind comes from the arguments.
  const auto node = shell_named(dir.path(), "node");
  const auto work = dir.path() / "work";
  std::filesystem::create_directory(work);

  Child busy(node, {"node", "-c", "while :; do :; done", "@openai/codex-busy"}, work);
  Child idle(node, {"node", "-c", "sleep 60", "@google/gemini-idle"}, work);
  ASSERT_GT(busy.pid(), 0);
  ASSERT_GT(idle.pid(), 0);
  // Let the shells finish starting, so that start-up work is not counted as use.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto agents = detect_agents();
  for (std::size_t i = 1; i < agents.size(); ++i) EXPECT_LT(agents[i - 1].pid, agents[i].pid);

  const auto* b = find(agents, busy.pid());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, AgentKind::Codex);
  EXPECT_EQ(b->command_line, "node -c while :; do :; done @openai/codex-busy");
  EXPECT_EQ(b->cwd, work.string());
  EXPECT_EQ(b->status, AgentStatus::Generating);
  EXPECT_EQ(b->parent_id, std::nullopt);

  // A sleeping shell may still be charged one 10 ms tick, 4% of the pause: idle either way.
  const auto* i = find(agents, idle.pid());
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->kind, AgentKind::GeminiCli);
  EXPECT_EQ(i->cwd, work.string());
  EXPECT_EQ(i->status, AgentStatus::Idle);
}

// The child's CPU time so far, in milliseconds, from its stat file.
double cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state up to cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(Live, CpuFigureOfABusyChildIsAboutOneProcessor) {
  testing::TempDir dir;
  const auto node = shell_named(dir.path(), "node");
  Child busy(node, {"node", "-c", "while :; do :; done"}, dir.path());
  ASSERT_GT(busy.pid(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  const double used_before = cpu_ms(busy.pid());
  const auto processes = sample_processes();
  const double used = cpu_ms(busy.pid()) - used_before;
  const double span =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  float figure = -1;
  for (const auto& p : processes) {
    if (p.pid == static_cast<std::uint32_t>(busy.pid())) figure = p.cpu_usage;
  }
  // About 100 on a quiet machine; a busy one takes time from the child, and the figure follows
  // what the child got around the sample. Ticks are 10 ms over a span a little over 250 ms.
  const double got = 100.0 * used / span;
  EXPECT_GT(figure, got / 2 - 10) << "the child got " << got
                                  << "% of a processor around the sample";
  EXPECT_LT(figure, 130.0f);
}

}  // namespace
}  // namespace brisenvolt::agents
