#include "bridge/command.hpp"
#include "bridge/lanes.hpp"

namespace brisenvolt::host {

// Finds a command by name and runs its handler, holding the store's turn for store commands. The
// scan goes in table order, so the first entry with a matching name wins; a name not in the table
// gives null, which dispatch_invoke turns into nullopt.
const Command* find_command(CommandTable table, std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Reply run_command(const Command& command, const Payload& payload, const Context& context) {
  // A default-constructed lock owns no mutex, so other lanes run without one; for a store command
  // the turn is held until the handler returns.
  std::unique_lock<std::mutex> turn;
  if (command.lane == LaneOf::store) turn = store_turn();
  return command.handler(Args(command.name, payload), context);
}

std::optional<Reply> dispatch_invoke(CommandTable table, std::string_view name,
                                     const Payload& payload, const Context& context) {
  const Command* command = find_command(table, name);
  if (command == nullptr) return std::nullopt;
  return run_command(*command, payload, context);
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace brisenvolt::host
