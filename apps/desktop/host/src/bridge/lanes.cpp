#include "bridge/lanes.hpp"

#include "bridge/args.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host {

Lane command_lane(std::string_view name, const Payload& payload) {
  for (const auto& command : command_table()) {
    if (command.name != name) continue;
    switch (command.lane) {
      case LaneOf::anywhere:
        return {};
      case LaneOf::store:
        return {"store", false};
      case LaneOf::agents:
        return {"agents", false};
      case LaneOf::path: {
        auto path = Args(command.name, payload).required_text("path");
        if (!path) return {};
        return {"path:" + *path, command.starts_git};
      }
    }
  }
  return {};
}

std::unique_lock<std::mutex> store_turn() {
  static std::mutex turn;
  return std::unique_lock(turn);
}

}  // namespace brisenvolt::host
