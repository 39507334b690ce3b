#pragma once
// Which commands must run one after another and which may run side by side, and on how many
// threads. No GTK here.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/invoke.hpp"

namespace brisenvolt::host {

// Threads for the commands that work on this machine: libgit2 walks, SQLite, the process table.
// In normal use the page keeps at most four lanes busy at once (the shown repository or group,
// the agents, the store, and a command on another repository), so none of them waits for a
// thread, and the machine's cores are not flooded with status walks. The group snapshot reads
// its children on at most as many threads.
inline constexpr std::size_t kLocalThreads = 4;

// Threads for sync and publish, which spend their time waiting on git and its remote, not on this
// machine. They are kept apart, so that a remote that never answers holds none of the local
// threads. Four covers syncing several repositories in a row; a fifth waits for one of them
// without holding back anything else.
inline constexpr std::size_t kNetworkThreads = 4;

struct Lane {
  // Commands with the same key run one at a time, in arrival order; an empty key orders nothing.
  std::string key;
  // The command starts git, which may wait on the network.
  bool starts_git = false;
  friend bool operator==(const Lane&, const Lane&) = default;
};

// The repository commands: one lane per repository, whatever text names it (`R`, `R/`, `R/sub`, a
// link, two registered entries, the group's child and the repository's view), keyed on its git
// dir (repo::lane_key), so that two writes to one index never run at once. A path in no
// repository keeps a lane of its own text: its command fails at once. The group snapshot: one
// lane per canonical folder, else per text. The store commands: one lane. `list_agents`: its
// own. Anything else, and a command whose `path` cannot be read (it fails at once), orders
// nothing. Main thread: it costs a repository discovery, no more.
Lane command_lane(const Command& command, const Payload& payload);

// The store's first opening in a process creates or upgrades the database and imports the legacy
// registry file; two connections doing that at once would both try, and one would fail. The
// store commands hold this turn while they run, `list_agents` while it loads the entries.
[[nodiscard]] std::unique_lock<std::mutex> store_turn();

}  // namespace brisenvolt::host
