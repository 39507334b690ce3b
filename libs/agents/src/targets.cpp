/*
 * For each agent with a working directory, collects the repos and groups whose path contains that
 * directory, as core::path_contains decides. Each kind goes into its own list, sorted with
 * core::compare_paths. The agents come in by value, are changed in place and are returned.
 */
#include "brisenvolt/agents/targets.hpp"

#include <algorithm>

#include "brisenvolt/core/path.hpp"

namespace brisenvolt::agents {
namespace {

void sort_outermost_first(std::vector<core::RepoRef>& refs) {
  // A stable sort keeps entries whose paths compare equal in the order they were found.
  std::stable_sort(refs.begin(), refs.end(), [](const core::RepoRef& a, const core::RepoRef& b) {
    return core::compare_paths(a.path, b.path) < 0;
  });
}

}  // namespace

std::vector<AgentInfo> attach_agent_targets(std::vector<AgentInfo> agents,
                                            std::span<const core::RepoRef> entries) {
  for (auto& agent : agents) {
    agent.targets = {};
    if (!agent.cwd) continue;
    for (const auto& entry : entries) {
      if (!core::path_contains(entry.path, *agent.cwd)) continue;
      auto& list = entry.kind == core::RepoKind::Group ? agent.targets.groups : agent.targets.repos;
      list.push_back(entry);
    }
    sort_outermost_first(agent.targets.repos);
    sort_outermost_first(agent.targets.groups);
  }
  return agents;
}

}  // namespace brisenvolt::agents
