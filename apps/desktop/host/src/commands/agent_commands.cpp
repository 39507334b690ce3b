#include "bridge/lanes.hpp"
#include "bridge/reply.hpp"
#include "brisenvolt/agents/detect.hpp"
#include "brisenvolt/agents/targets.hpp"
#include "brisenvolt/store/repos.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {

Reply list_agents(const Args&, const Context& context) {
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  // The entries come first, so that a broken store answers at once, without the sampling pause.
  auto entries = [&] {
    const auto turn = store_turn();
    return store::load_repos(*config_dir);
  }();
  if (!entries) return reply_error(entries.error().text);
  auto agents = agents::attach_agent_targets(agents::detect_agents(), *entries);
  return reply_json([&](json::Writer& out) { return agents::write_agent_list(out, agents); });
}

}  // namespace brisenvolt::host::commands
