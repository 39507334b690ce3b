#pragma once
// One row of the command table, and how a request finds and runs its command. The table is
// handed in (commands/table.hpp builds it), so the bridge never depends on the commands.

#include <optional>
#include <span>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/invoke.hpp"

namespace brisenvolt::host {

// Each command's glue: reads the arguments in their declared order, calls one body, writes the
// reply.
using Handler = Reply (*)(const Args& args, const Context& context);

// What orders a command with others (bridge/lanes.hpp): nothing, the repository its `path` lies
// in, the folder its `path` names, the store, or the agents' own lane.
enum class LaneOf { anywhere, repo, group, store, agents };

struct Command {
  std::string_view name;
  Handler handler;
  LaneOf lane = LaneOf::anywhere;
  bool starts_git = false;  // sync and publish run the git program
};

using CommandTable = std::span<const Command>;

// The row whose name is exactly `name` (byte for byte, case-sensitive); null when there is none.
const Command* find_command(CommandTable table, std::string_view name);

// Runs the command's glue. The store commands hold the store's turn while they run
// (store_turn). Any thread.
Reply run_command(const Command& command, const Payload& payload, const Context& context);

// find_command, then run_command; nullopt when the name is none of the table's, and the caller
// answers "Command {} not found" itself.
std::optional<Reply> dispatch_invoke(CommandTable table, std::string_view name,
                                     const Payload& payload, const Context& context);

}  // namespace brisenvolt::host
