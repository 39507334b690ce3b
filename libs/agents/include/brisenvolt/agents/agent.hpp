#pragma once
// The record of one detected agent and its JSON form.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/core/repo_ref.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::agents {

enum class AgentKind { ClaudeCode, OpenCode, Codex, GeminiCli, Aider, CopilotCli, Unknown };

// "Claude Code", "OpenCode", ... "Unknown".
std::string_view agent_kind_display_name(AgentKind kind);
// "claude-code", "open-code", ... "unknown".
std::string_view agent_kind_text(AgentKind kind);

enum class AgentStatus { Idle, Generating };

// "idle" or "generating".
std::string_view agent_status_text(AgentStatus status);
// Generating from 5.0 percent up; a figure that is not a number is idle.
AgentStatus status_from_cpu(float cpu_usage);

// The registered entries that contain the agent's working directory, outermost first.
struct AgentTargets {
  std::vector<core::RepoRef> repos;
  std::vector<core::RepoRef> groups;
  friend bool operator==(const AgentTargets&, const AgentTargets&) = default;
};

struct AgentInfo {
  std::string id;  // "pid-{pid}"
  AgentKind kind = AgentKind::Unknown;
  std::string display_name;  // "{kind's display name} (pid {pid})"
  std::uint32_t pid = 0;
  std::optional<std::string> cwd;
  std::string command_line;
  AgentTargets targets;
  AgentStatus status = AgentStatus::Idle;
  std::optional<std::string> parent_id;
  friend bool operator==(const AgentInfo&, const AgentInfo&) = default;
};

// Writes the record as one object with every key present ("cwd" and "parent_id" null when
// absent). Fails only when a target's path is not valid UTF-8.
std::expected<void, std::string> write_agent_info(json::Writer& out, const AgentInfo& agent);
// Writes the records as one array, in the given order.
std::expected<void, std::string> write_agent_list(json::Writer& out,
                                                  const std::vector<AgentInfo>& agents);

}  // namespace brisenvolt::agents
