/*
 * Tests the agent records: each kind's display and JSON text, the CPU threshold between generating
 * and idle, the exact JSON of one agent, and the failure of a list whose target path is not UTF-8.
 * Each table-driven test names its row with SCOPED_TRACE, so a failure shows which row broke.
 */
#include "brisenvolt/agents/agent.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brisenvolt::agents {
namespace {

TEST(Agent, KindTexts) {
  const struct {
    AgentKind kind;
    std::string_view display;
    std::string_view json;
  } cases[] = {
      {AgentKind::ClaudeCode, "Claude Code", "claude-code"},
      {AgentKind::OpenCode, "OpenCode", "open-code"},
      {AgentKind::Codex, "Codex", "codex"},
      {AgentKind::GeminiCli, "Gemini CLI", "gemini-cli"},
      {AgentKind::Aider, "Aider", "aider"},
      {AgentKind::CopilotCli, "Copilot CLI", "copilot-cli"},
      {AgentKind::Unknown, "Unknown", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(agent_kind_display_name(c.kind), c.display);
    EXPECT_EQ(agent_kind_text(c.kind), c.json);
  }
}

// The threshold is inclusive at 5.0, figures far above 100 still count, and NaN must come out
// idle.
TEST(Agent, GeneratingFromFivePercent) {
  const struct {
    float cpu;
    AgentStatus expected;
  } cases[] = {
      {5.0f, AgentStatus::Generating},    {4.99f, AgentStatus::Idle},
      {250.0f, AgentStatus::Generating},  {0.0f, AgentStatus::Idle},
      {std::nanf(""), AgentStatus::Idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpu);
    EXPECT_EQ(status_from_cpu(c.cpu), c.expected);
  }
}

// The key order is part of the expected text. A missing cwd or parent is written as null rather
// than left out, empty target lists as [], and quotes in the command line are escaped.
TEST(Agent, JsonHasEveryKeyInOrder) {
  const AgentInfo bare{.id = "pid-7",
                       .kind = AgentKind::Aider,
                       .display_name = "Aider (pid 7)",
                       .pid = 7,
                       .command_line = "aider \"x\""};
  AgentInfo full = bare;
  full.cwd = "/w/a";
  full.status = AgentStatus::Generating;
  full.parent_id = "pid-3";
  // The braces fill id, path, display name and kind in that order, as the expected JSON shows.
  full.targets.repos = {{"/w/a", "/w/a", "a", core::RepoKind::Repo}};
  full.targets.groups = {{"/w", "/w", "w", core::RepoKind::Group}};
  const struct {
    const char* name;
    const AgentInfo& agent;
    std::string_view json;
  } cases[] = {
      {"no cwd and no parent are null", bare,
       R"j({"id":"pid-7","kind":"aider","display_name":"Aider (pid 7)","pid":7,"cwd":null,)j"
       R"j("command_line":"aider \"x\"","targets":{"repos":[],"groups":[]},"status":"idle",)j"
       R"j("parent_id":null})j"},
      {"targets, status and parent", full,
       R"j({"id":"pid-7","kind":"aider","display_name":"Aider (pid 7)","pid":7,"cwd":"/w/a",)j"
       R"j("command_line":"aider \"x\"","targets":{"repos":[{"id":"/w/a","path":"/w/a",)j"
       R"j("display_name":"a","kind":"repo"}],"groups":[{"id":"/w","path":"/w",)j"
       R"j("display_name":"w","kind":"group"}]},"status":"generating","parent_id":"pid-3"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Writer out;
    ASSERT_TRUE(write_agent_info(out, c.agent));
    EXPECT_EQ(out.text(), c.json);
  }
}

TEST(Agent, ListFailsOnATargetPathThatIsNotUtf8) {
  AgentInfo agent{.id = "pid-1", .pid = 1};
  // The path holds the byte 0xFF, which never occurs in UTF-8, so writing the whole list must fail
  // with core::kInvalidPathText.
  agent.targets.groups = {{"g", "/w/\xFF", "g", core::RepoKind::Group}};
  json::Writer out;
  const auto written = write_agent_list(out, {agent});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), core::kInvalidPathText);

  // A fresh writer shows that an empty list succeeds and writes just [].
  json::Writer empty;
  ASSERT_TRUE(write_agent_list(empty, {}));
  EXPECT_EQ(empty.text(), "[]");
}

}  // namespace
}  // namespace brisenvolt::agents
