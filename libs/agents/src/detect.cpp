/*
 * Recognizes coding agents among process snapshots and turns them into agent records.
 * recognize_agent checks the executable path first, then the lowercased process name. Only for
 * runtime hosts such as node or python does it go on to search the joined command line.
 * agents_from_snapshots keeps the recognized processes, sorts them by pid and links each one to
 * its direct parent when that parent is also an agent. detect_agents feeds it a fresh sample of
 * the process table.
 */
#include "brisenvolt/agents/detect.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::agents {
namespace {

using namespace std::string_view_literals;

// The limit is counted in bytes of the joined text, before the ellipsis is added.
constexpr std::size_t kCommandLineLimit = 200;

// Only ASCII capitals change; every other byte stays as it is.
std::string ascii_lower(std::string_view text) {
  // Multibyte UTF-8 sequences are left untouched, because their bytes are never in the A–Z range.
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string join_args(const std::vector<std::string>& args) {
  // There is one separator fewer than there are arguments, and none at all for an empty list. For
  // example, {"a","bc"} reserves 1 + 3 = 4 bytes, which is exactly "a bc".
  std::size_t size = args.empty() ? 0 : args.size() - 1;
  for (const auto& arg : args) size += arg.size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(args[i]);
  }
  return joined;
}

// Debian names its interpreter after its version ("python3.11"), so "python" or "python3"
// followed by a dot and digits is a runtime host too.
bool is_versioned_python(std::string_view name) {
  // "python3" is tried first. For "python3.11" it leaves ".11", which passes. With "python" the
  // rest would be "3.11", and that fails the dot check. A bare "." fails the length check.
  for (const auto base : {"python3"sv, "python"sv}) {
    if (!name.starts_with(base)) continue;
    const auto version = name.substr(base.size());
    if (version.size() < 2 || version[0] != '.') continue;
    if (std::all_of(version.begin() + 1, version.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

bool is_runtime_host(std::string_view name) {
  // These are exact matches against a name the caller has already lowercased.
  for (const auto host : {"node"sv, "deno"sv, "bun"sv, "python"sv, "python3"sv, "mainthread"sv}) {
    if (name == host) return true;
  }
  return is_versioned_python(name);
}

// This is exact equality, so a name such as "claude-dev" is not recognized here.
std::optional<AgentKind> kind_by_name(std::string_view name) {
  constexpr std::pair<std::string_view, AgentKind> names[] = {
      {"claude", AgentKind::ClaudeCode},  {"claude-code", AgentKind::ClaudeCode},
      {"opencode", AgentKind::OpenCode},  {"codex", AgentKind::Codex},
      {"gemini", AgentKind::GeminiCli},   {"aider", AgentKind::Aider},
      {"copilot", AgentKind::CopilotCli},
  };
  for (const auto& [needle, kind] : names) {
    if (name == needle) return kind;
  }
  return std::nullopt;
}

std::optional<AgentKind> kind_by_command_line(std::string_view command_line) {
  // The order decides when a command line holds several needles.
  constexpr std::pair<std::string_view, AgentKind> needles[] = {
      {"@anthropic-ai/claude-code", AgentKind::ClaudeCode},
      {"/claude-code/", AgentKind::ClaudeCode},
      {"opencode", AgentKind::OpenCode},
      {"@openai/codex", AgentKind::Codex},
      {"codex-cli", AgentKind::Codex},
      {"@google/gemini", AgentKind::GeminiCli},
      {"gemini-cli", AgentKind::GeminiCli},
      {"aider", AgentKind::Aider},
      {"copilot", AgentKind::CopilotCli},
  };
  // This is a substring search, and the first matching needle wins. "node /x/aider/opencode" gives
  // OpenCode, because "opencode" comes before "aider" in the list.
  for (const auto& [needle, kind] : needles) {
    if (command_line.find(needle) != std::string_view::npos) return kind;
  }
  return std::nullopt;
}

// For pid 42 of kind Codex this gives id "pid-42" and display name "Codex (pid 42)". parent_id and
// the targets are left empty for the caller to fill in.
AgentInfo make_agent(const ProcessSnapshot& process, AgentKind kind) {
  AgentInfo agent;
  const auto pid = std::to_string(process.pid);
  agent.id = "pid-" + pid;
  agent.kind = kind;
  agent.display_name = std::string(agent_kind_display_name(kind)) + " (pid " + pid + ")";
  agent.pid = process.pid;
  agent.cwd = process.cwd;
  agent.command_line = agent_command_line(process.cmd);
  agent.status = status_from_cpu(process.cpu_usage);
  return agent;
}

}  // namespace

std::optional<AgentKind> recognize_agent(const ProcessSnapshot& process) {
  const auto exe = ascii_lower(process.exe);
  // This exclusion runs before every other test, so such a process is never an agent, whatever its
  // name.
  if (exe.find("/.antigravity/extensions/") != std::string::npos) return std::nullopt;
  if (exe.find("/claude/versions/") != std::string::npos) return AgentKind::ClaudeCode;
  const auto name = ascii_lower(process.name);
  if (auto kind = kind_by_name(name)) return kind;
  // A name that is neither an agent name nor a runtime host ends the check, and its command line
  // is never read.
  if (!is_runtime_host(name)) return std::nullopt;
  // The full joined arguments are searched here, not the cut-down command line that is kept in the
  // record.
  return kind_by_command_line(ascii_lower(join_args(process.cmd)));
}

std::string agent_command_line(const std::vector<std::string>& args) {
  auto joined = join_args(args);
  if (joined.size() <= kCommandLineLimit) return joined;
  // The text is cut back to a character boundary at or below 200 bytes. The three-byte UTF-8
  // ellipsis is then added, so the result is at most 203 bytes.
  joined.resize(core::floor_char_boundary(joined, kCommandLineLimit));
  joined.append("\xE2\x80\xA6");
  return joined;
}

std::vector<AgentInfo> agents_from_snapshots(std::span<const ProcessSnapshot> processes) {
  struct Found {
    AgentInfo agent;
    std::optional<std::uint32_t> parent;
  };
  std::vector<Found> found;
  for (const auto& process : processes) {
    if (auto kind = recognize_agent(process)) {
      found.push_back({make_agent(process, *kind), process.parent});
    }
  }
  // The sort is stable, so snapshots that share a pid keep their input order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.agent.pid < b.agent.pid; });

  std::vector<AgentInfo> agents;
  agents.reserve(found.size());
  for (auto& f : found) agents.push_back(std::move(f.agent));
  // Only the direct parent counts: a shell between two agents breaks the link.
  for (std::size_t i = 0; i < agents.size(); ++i) {
    // found and agents share indexes, because agents was filled in found's sorted order.
    const auto parent = found[i].parent;
    if (!parent) continue;
    // The binary search relies on agents being sorted by pid. If a pid appears twice, the first
    // record with that pid is chosen.
    const auto it =
        std::lower_bound(agents.begin(), agents.end(), *parent,
                         [](const AgentInfo& agent, std::uint32_t pid) { return agent.pid < pid; });
    // A parent that is not an agent, or not in the snapshot, leaves parent_id empty.
    if (it != agents.end() && it->pid == *parent) agents[i].parent_id = it->id;
  }
  return agents;
}

std::vector<AgentInfo> detect_agents(const SampleOptions& options) {
  // This call blocks for the configured pause between its two refreshes.
  const auto processes = sample_processes(options);
  return agents_from_snapshots(processes);
}

}  // namespace brisenvolt::agents
