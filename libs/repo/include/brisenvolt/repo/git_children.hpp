#pragma once
// The git programs that sync and publish are running, seen from the process's end.

#include <chrono>

namespace brisenvolt::repo {

// For a program that ends while a sync or publish still runs: sends SIGTERM to the session of
// every running git child (git and whatever it started, such as ssh), waits up to `grace` for
// them to go, then sends SIGKILL to the rest. From then on no git child is started: those calls
// fail at once. Thread-safe; meant to be called once, just before the process exits.
void end_git_children(std::chrono::milliseconds grace);

}  // namespace brisenvolt::repo
