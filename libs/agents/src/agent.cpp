/*
 * Turns agent kinds and statuses into their display and JSON text, picks a status from a CPU
 * figure, and writes agent records as JSON. write_agent_list calls write_agent_info for each
 * record, and that in turn calls write_refs for the repository and group targets. A failure
 * anywhere stops the writing at once and is passed back up unchanged. Only the
 * repository-reference serializer can fail.
 */
#include "brisenvolt/agents/agent.hpp"

#include "brisenvolt/json/repo_ref.hpp"

namespace brisenvolt::agents {

// Unknown, and any value outside the listed enumerators, falls out of the switch to the final
// "Unknown".
std::string_view agent_kind_display_name(AgentKind kind) {
  switch (kind) {
    case AgentKind::ClaudeCode:
      return "Claude Code";
    case AgentKind::OpenCode:
      return "OpenCode";
    case AgentKind::Codex:
      return "Codex";
    case AgentKind::GeminiCli:
      return "Gemini CLI";
    case AgentKind::Aider:
      return "Aider";
    case AgentKind::CopilotCli:
      return "Copilot CLI";
    case AgentKind::Unknown:
      break;
  }
  return "Unknown";
}

// These texts are the "kind" values in the JSON. Unknown and values outside the enum give
// "unknown".
std::string_view agent_kind_text(AgentKind kind) {
  switch (kind) {
    case AgentKind::ClaudeCode:
      return "claude-code";
    case AgentKind::OpenCode:
      return "open-code";
    case AgentKind::Codex:
      return "codex";
    case AgentKind::GeminiCli:
      return "gemini-cli";
    case AgentKind::Aider:
      return "aider";
    case AgentKind::CopilotCli:
      return "copilot-cli";
    case AgentKind::Unknown:
      break;
  }
  return "unknown";
}

std::string_view agent_status_text(AgentStatus status) {
  return status == AgentStatus::Generating ? "generating" : "idle";
}

// The boundary is inclusive: 4.9 is idle and 5.0 is generating. A NaN fails the comparison, so it
// is idle.
AgentStatus status_from_cpu(float cpu_usage) {
  return cpu_usage >= 5.0f ? AgentStatus::Generating : AgentStatus::Idle;
}

namespace {

// On the first reference that fails, its error is returned at once and the array is never closed.
// Callers must treat the writer's content as incomplete after a failure.
std::expected<void, std::string> write_refs(json::Writer& out,
                                            const std::vector<core::RepoRef>& refs) {
  out.begin_array();
  for (const auto& ref : refs) {
    if (auto written = json::serialize_repo_ref(out, ref); !written) return written;
  }
  out.end_array();
  return {};
}

}  // namespace

// Keys are written in a fixed order, and every key is written even when its value is empty or
// null.
std::expected<void, std::string> write_agent_info(json::Writer& out, const AgentInfo& agent) {
  out.begin_object();
  out.key("id").string(agent.id);
  out.key("kind").string(agent_kind_text(agent.kind));
  out.key("display_name").string(agent.display_name);
  // The pid is widened to 64 bits before it goes to the writer's number method.
  out.key("pid").number(static_cast<std::uint64_t>(agent.pid));
  out.key("cwd");
  if (agent.cwd) {
    out.string(*agent.cwd);
  } else {
    out.null();
  }
  out.key("command_line").string(agent.command_line);
  // "targets" is a nested object whose "repos" and "groups" hold arrays of references.
  out.key("targets").begin_object();
  out.key("repos");
  if (auto written = write_refs(out, agent.targets.repos); !written) return written;
  out.key("groups");
  if (auto written = write_refs(out, agent.targets.groups); !written) return written;
  out.end_object();
  out.key("status").string(agent_status_text(agent.status));
  out.key("parent_id");
  if (agent.parent_id) {
    out.string(*agent.parent_id);
  } else {
    out.null();
  }
  out.end_object();
  return {};
}

std::expected<void, std::string> write_agent_list(json::Writer& out,
                                                  const std::vector<AgentInfo>& agents) {
  out.begin_array();
  for (const auto& agent : agents) {
    // The first record that fails stops the list, and the array stays open.
    if (auto written = write_agent_info(out, agent); !written) return written;
  }
  out.end_array();
  return {};
}

}  // namespace brisenvolt::agents
