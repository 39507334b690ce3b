/*
 * Tests agent detection end to end on fake proc folders and in parts. The parts are recognition of
 * each kind from exe path, name and arguments, the 200-byte cut of the command line, and how
 * snapshots become pid-sorted agent records linked to a direct parent agent. The proc-folder tests
 * write processes with testing::FakeProc into a temporary folder and run detect_agents with a zero
 * pause, so only kinds, names and links are checked. agents_from_snapshots is fed hand-made
 * snapshots instead.
 */
#include "brisenvolt/agents/detect.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_proc.hpp"
#include "fixture.hpp"

namespace brisenvolt::agents {
namespace {

// A process named by its exe link, or by its comm when it has no exe.
testing::FakeProcess process(std::string exe, std::string name, std::vector<std::string> cmd = {}) {
  // An empty exe leaves the link out, so detection has to fall back to comm.
  testing::FakeProcess p{.comm = std::move(name), .cmd = std::move(cmd)};
  if (!exe.empty()) p.exe = std::move(exe);
  return p;
}

TEST(Detect, RecognitionRulesInOrder) {
  const auto none = std::optional<AgentKind>();
  // These rows expect an excluded extension path to rule a process out before the versions-folder
  // path is looked at, and that path to win over any name. Names must match whole after
  // lower-casing. For a runtime host such as node, bun, deno, python3 or a python with a dotted
  // numeric version, the space-joined arguments are searched for needles, and the needle earlier
  // in a fixed order wins, not the one earlier in the text.
  const struct {
    const char* name;
    testing::FakeProcess process;
    std::optional<AgentKind> expected;
  } cases[] = {
      {"name is lower-cased", process("/opt/Claude", "Claude"), AgentKind::ClaudeCode},
      {"claude-code", process("", "claude-code"), AgentKind::ClaudeCode},
      {"opencode", process("", "opencode"), AgentKind::OpenCode},
      {"codex", process("", "codex"), AgentKind::Codex},
      {"gemini", process("", "gemini"), AgentKind::GeminiCli},
      {"aider", process("", "aider"), AgentKind::Aider},
      {"copilot", process("", "copilot"), AgentKind::CopilotCli},
      {"versions path wins over any name",
       process("/home/u/.local/share/Claude/versions/node", "node"), AgentKind::ClaudeCode},
      {"antigravity extension path is never an agent",
       process("/home/u/.antigravity/extensions/x/claude", "claude"), none},
      {"antigravity is checked before the versions path",
       process("/h/.antigravity/extensions/claude/versions/1", "1"), none},
      {"a name that only begins with an agent's name", process("", "claude2"), none},
      {"a name that keeps an extension", process("", "codex.exe"), none},
      {"node with the claude package",
       process("/usr/bin/node", "node",
               {"node", "/usr/lib/node_modules/@Anthropic-AI/claude-code/cli.js"}),
       AgentKind::ClaudeCode},
      {"node with a claude-code folder", process("", "node", {"node", "/x/claude-code/cli.js"}),
       AgentKind::ClaudeCode},
      {"the earlier needle wins", process("", "node", {"node", "aider", "opencode"}),
       AgentKind::OpenCode},
      {"codex package", process("", "bun", {"bun", "@openai/codex"}), AgentKind::Codex},
      {"codex-cli", process("", "deno", {"deno", "run", "codex-cli"}), AgentKind::Codex},
      {"gemini package", process("", "node", {"node", "@google/gemini-cli"}), AgentKind::GeminiCli},
      {"gemini-cli", process("", "mainthread", {"gemini-cli"}), AgentKind::GeminiCli},
      {"python3 running aider", process("", "python3", {"python3", "-m", "aider"}),
       AgentKind::Aider},
      {"copilot", process("", "python", {"x", "copilot"}), AgentKind::CopilotCli},
      {"needle across the joining space", process("", "node", {"@openai/", "codex"}), none},
      {"python3 without a needle", process("", "python3", {"python3", "serve.py"}), none},
      {"a runtime host without arguments", process("", "node"), none},
      {"versioned python is a runtime host",
       process("/usr/bin/python3.11", "python3.11", {"python3", "/usr/bin/aider"}),
       AgentKind::Aider},
      {"python with a dotted version", process("", "python.12", {"aider"}), AgentKind::Aider},
      {"versioned python needs digits", process("", "python3.x", {"aider"}), none},
      {"versioned python needs a version", process("", "python3.", {"aider"}), none},
      {"other runtimes are not versioned", process("", "node20", {"aider"}), none},
  };
  // All cases side by side in one fake /proc, through the whole sampling.
  brisenvolt::testing::TempDir dir;
  testing::FakeProc proc(dir.path());
  // Pids are handed out from 100 in row order, and the check below walks the rows again in that
  // same order.
  std::uint32_t pid = 100;
  for (const auto& c : cases) {
    auto p = c.process;
    p.pid = pid++;
    proc.add(p);
  }
  const auto agents = detect_agents({.proc_root = dir.path(), .pause = {}});
  pid = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto it = std::find_if(agents.begin(), agents.end(),
                                 [&](const AgentInfo& a) { return a.pid == pid; });
    // A process left out of the agents counts as no kind, which is what the rows expecting none
    // require.
    EXPECT_EQ(it == agents.end() ? std::nullopt : std::optional(it->kind), c.expected);
    ++pid;
  }
}

// The expected rules: arguments are joined with single spaces, so an empty argument gives two
// spaces in a row. Up to 200 bytes are kept whole. Longer text is cut back to a character boundary
// at or below byte 200, and the ellipsis is appended.
TEST(Detect, CommandLineIsCutOnACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string ellipsis = "\xE2\x80\xA6";
  // With 199 x's the three-byte character spans bytes 200 to 202, so it is dropped and 199 bytes
  // remain. With 197 x's it ends exactly at byte 200 and is kept, and only the trailing z is cut.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"joined with single spaces", {"a", "", "b c"}, "a  b c"},
      {"exactly 200 bytes stays whole",
       {std::string(99, 'x'), std::string(100, 'y')},
       std::string(99, 'x') + " " + std::string(100, 'y')},
      {"201 bytes are cut to 200", {std::string(201, 'x')}, std::string(200, 'x') + ellipsis},
      {"a character across byte 200 is dropped whole",
       {std::string(199, 'x') + euro + "z"},
       std::string(199, 'x') + ellipsis},
      {"a character ending at byte 200 is kept",
       {std::string(197, 'x') + euro + "z"},
       std::string(197, 'x') + euro + ellipsis},
      {"no arguments", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent_command_line(c.args), c.expected);
  }
}

TEST(Detect, RecordsSortedByPidWithDirectParentsOnly) {
  auto with = [](std::uint32_t pid, std::optional<std::uint32_t> parent, std::string name,
                 float cpu = 0) {
    return ProcessSnapshot{.exe = "/bin/" + name,
                           .name = name,
                           .cmd = {name, "--go"},
                           .cwd = "/w",
                           .parent = parent,
                           .pid = pid,
                           .cpu_usage = cpu};
  };
  // The snapshots are listed out of pid order, and a pid above the signed 32-bit range checks that
  // the sort is unsigned. The shell is no agent, so four of the five become records.
  const std::vector<ProcessSnapshot> processes = {
      with(500, 100, "codex"),       // child of the agent 100, listed before it
      with(100, 1, "claude", 5.0f),  // started by init: no parent agent
      with(300, 200, "aider"),       // its parent 200 is a shell
      with(200, 100, "bash"),       with(4000000000u, 300, "gemini", 4.99f),
  };
  const auto agents = agents_from_snapshots(processes);
  ASSERT_EQ(agents.size(), 4u);
  // A parent id is set only for a direct parent that is itself an agent. 300's parent is the shell
  // 200, so it gets none even though its grandparent 100 is an agent, and 100's parent 1 is not in
  // the list.
  const struct {
    std::uint32_t pid;
    std::optional<std::string> parent_id;
    AgentStatus status;
  } expected[] = {
      {100, std::nullopt, AgentStatus::Generating},
      {300, std::nullopt, AgentStatus::Idle},
      {500, "pid-100", AgentStatus::Idle},
      {4000000000u, "pid-300", AgentStatus::Idle},
  };
  for (std::size_t i = 0; i < agents.size(); ++i) {
    SCOPED_TRACE(expected[i].pid);
    EXPECT_EQ(agents[i].pid, expected[i].pid);
    EXPECT_EQ(agents[i].parent_id, expected[i].parent_id);
    EXPECT_EQ(agents[i].status, expected[i].status);
  }
  // The full record shows the derived texts: the id is "pid-" plus the pid, the display name is
  // the kind's name with "(pid N)", and the command line is joined from the arguments. Targets
  // stay empty and there is no parent.
  EXPECT_EQ(agents[0], (AgentInfo{.id = "pid-100",
                                  .kind = AgentKind::ClaudeCode,
                                  .display_name = "Claude Code (pid 100)",
                                  .pid = 100,
                                  .cwd = "/w",
                                  .command_line = "claude --go",
                                  .status = AgentStatus::Generating}));
}

TEST(Detect, DetectsAgentsOnAProcFolder) {
  testing::TempDir dir;
  testing::FakeProc proc(dir.path());
  proc.add({.pid = 40, .comm = "claude", .exe = "/usr/bin/claude", .cmd = {"claude"}, .cwd = "/w"});
  // With no exe, the comm is lower-cased and taken as a runtime host, so the interpreter arguments
  // decide the kind.
  proc.add({.pid = 41,
            .ppid = 40,
            .comm = "MainThread",
            .exe = std::nullopt,
            .cmd = {"python3", "-m", "aider"}});
  proc.add({.pid = 42, .comm = "bash", .exe = "/bin/bash", .cmd = {"bash"}});
  const auto agents = detect_agents({.proc_root = dir.path(), .pause = {}});
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].kind, AgentKind::ClaudeCode);
  EXPECT_EQ(agents[1].kind, AgentKind::Aider) << "named by comm when exe is unreadable";
  EXPECT_EQ(agents[1].parent_id, "pid-40");
  // 41 was added without a working directory, so cwd comes back empty.
  EXPECT_EQ(agents[1].cwd, std::nullopt);
}

}  // namespace
}  // namespace brisenvolt::agents
