#pragma once
// Attaching the registered entries to the agents that work inside them.

#include <span>
#include <vector>

#include "brisenvolt/agents/agent.hpp"
#include "brisenvolt/core/repo_ref.hpp"

namespace brisenvolt::agents {

// Gives back the agents in the same order, each with a copy of every entry whose path contains
// its working directory (component-wise, never on disk): repositories in targets.repos, groups
// in targets.groups, each list sorted outermost first and otherwise in the entries' order. An
// agent without a working directory gets empty lists.
std::vector<AgentInfo> attach_agent_targets(std::vector<AgentInfo> agents,
                                            std::span<const core::RepoRef> entries);

}  // namespace brisenvolt::agents
