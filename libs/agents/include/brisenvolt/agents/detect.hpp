#pragma once
// Recognising coding agents among the running processes.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brisenvolt/agents/agent.hpp"
#include "brisenvolt/agents/process.hpp"

namespace brisenvolt::agents {

// The kind of agent a process is, by its executable path, its name and (for a runtime host such
// as node or python3) its command line; none when it is not an agent. Never Unknown.
std::optional<AgentKind> recognize_agent(const ProcessSnapshot& process);

// The arguments joined with single spaces; past 200 bytes, cut on a character boundary and
// ended with "…".
std::string agent_command_line(const std::vector<std::string>& args);

// The agents among the snapshots, in pid order, each linked to its direct parent when that
// parent is an agent too. Targets are left empty.
std::vector<AgentInfo> agents_from_snapshots(std::span<const ProcessSnapshot> processes);

// Samples the process table (with its pause) and returns the agents found. Cannot fail: an
// empty list means no agent runs. Nothing is kept between calls.
std::vector<AgentInfo> detect_agents(const SampleOptions& options = {});

}  // namespace brisenvolt::agents
