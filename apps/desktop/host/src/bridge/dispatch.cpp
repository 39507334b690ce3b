#include "bridge/args.hpp"
#include "bridge/invoke.hpp"
#include "bridge/lanes.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host {

std::optional<Reply> dispatch_invoke(std::string_view name, const Payload& payload,
                                     const Context& context) {
  for (const auto& command : command_table()) {
    if (command.name != name) continue;
    std::unique_lock<std::mutex> turn;
    if (command.lane == LaneOf::store) turn = store_turn();
    return command.handler(Args(command.name, payload), context);
  }
  return std::nullopt;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace brisenvolt::host
