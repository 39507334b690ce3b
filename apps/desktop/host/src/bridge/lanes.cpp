/*
 * Maps a command and its payload to a Lane, and holds the process-wide store turn.
 */
#include "bridge/lanes.hpp"

#include <filesystem>
#include <system_error>

#include "bridge/args.hpp"
#include "brisenvolt/repo/lane_key.hpp"

namespace brisenvolt::host {

Lane command_lane(const Command& command, const Payload& payload) {
  switch (command.lane) {
    case LaneOf::anywhere:
      return {};
    case LaneOf::store:
      return {"store", false};
    case LaneOf::agents:
      return {"agents", false};
    case LaneOf::repo: {
      auto path = Args(command.name, payload).path("path");
      // An unreadable `path` gives the empty key, so the command runs unordered and fails on its
      // own.
      if (!path) return {};
      // Keys are prefixed by kind; the "path:" fallback is shared by repository and group
      // commands, so both fall in one lane for the same unresolved text.
      if (auto git_dir = repo::lane_key(*path)) return {"repo:" + *git_dir, command.starts_git};
      return {"path:" + *path, command.starts_git};
    }
    case LaneOf::group: {
      auto path = Args(command.name, payload).path("path");
      if (!path) return {};
      std::error_code ec;
      // The error_code form keeps a missing folder from throwing; it then falls back to the text.
      const auto folder = std::filesystem::canonical(*path, ec);
      if (!ec) return {"group:" + folder.string(), command.starts_git};
      return {"path:" + *path, command.starts_git};
    }
  }
  return {};
}

std::unique_lock<std::mutex> store_turn() {
  // A function-local static is created once, thread-safely, so every caller locks the same mutex.
  static std::mutex turn;
  return std::unique_lock(turn);
}

}  // namespace brisenvolt::host
