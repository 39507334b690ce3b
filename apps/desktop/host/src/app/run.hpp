#pragma once
// Start-up, from the process entry to the running event loop.

namespace brisenvolt::host {

// The executable's entry: calls main() and yields its exit code.
int process_entry();

// Calls run() and nothing else.
int main();

// Logging, the start-up event, the application and its window, then the event loop. Never
// returns: the process ends with the loop's exit code, or with 101 on a fatal failure.
[[noreturn]] void run();

}  // namespace brisenvolt::host
