#pragma once
// Running another program as a child process, its outputs captured.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::core {

// The running children of one kind, so that they can all be ended at once. Thread-safe. A pid
// stays here until its outputs are drained and is removed before it is reaped, so a signal sent
// under the lock never reaches a reused pid.
class ChildGroup {
 public:
  // Refuses new children from now on, sends SIGTERM to each running child's process group,
  // waits up to grace for them to end, then sends SIGKILL to those left.
  void end_all(std::chrono::milliseconds grace);

 private:
  friend class ChildSlot;
  std::mutex mutex_;
  std::condition_variable gone_;
  std::set<pid_t> running_;
  bool ended_ = false;
};

struct ChildOptions {
  std::string program;            // looked up on the search path
  std::vector<std::string> args;  // after the program's own name
  std::string dir;                // the child's working folder; empty: the caller's
  ChildGroup* group = nullptr;    // where the child is listed while it runs
};

struct ChildExit {
  int code = 0;    // the exit status, when the child exited
  int signal = 0;  // the signal that ended it, else 0
  std::string out;
  std::string err;
  bool success() const { return signal == 0 && code == 0; }
};

// Runs the program with exactly args (no shell), the environment inherited, standard input on
// /dev/null and both outputs captured; blocks until it exits, with no time limit. The child
// leads a session of its own, so that it can never wait on a terminal, and starts with no
// signal blocked and SIGPIPE at its default. Fails with the system's error when the program
// cannot be started (ECANCELED once its group was ended).
std::expected<ChildExit, OsError> run_child(const ChildOptions& options);

}  // namespace brisenvolt::core
