#pragma once
// The process table read from a /proc folder, and the snapshots that agent recognition reads.
// The root folder is a parameter so that tests can point it at a fake /proc. Nothing here fails:
// what cannot be read about a process (another user's links, a process that just exited) is
// simply missing from its entry.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisenvolt::agents {

// One listed process as recognition sees it; every text is UTF-8 (ill-formed bytes became
// U+FFFD).
struct ProcessSnapshot {
  std::string exe;               // empty when the executable link cannot be read
  std::string name;              // the executable's file name, else the process's comm
  std::vector<std::string> cmd;  // empty when never read or unreadable
  std::optional<std::string> cwd;
  std::optional<std::uint32_t> parent;  // none for ppid 0 (init, kernel threads)
  std::uint32_t pid = 0;
  float cpu_usage = 0;  // percent of one logical processor at the last refresh
  friend bool operator==(const ProcessSnapshot&, const ProcessSnapshot&) = default;
};

// One entry of the table, in the platform's bytes.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent;
  std::string comm;  // the name in stat, the same as the comm file
  std::optional<std::string> exe;
  std::vector<std::string> cmd;
  std::optional<std::string> cwd;
  std::uint64_t start_time = 0;            // tells a reused pid from the process that had it
  bool kernel_thread = false;              // its exe and cmdline are never there, so never read
  std::optional<std::uint64_t> cpu_ticks;  // utime + stime at the last sample
  std::uint64_t system_ticks = 0;          // the system's total time at that sample
  float cpu_usage = 0;
};

// The process table of one listing. Each load and refresh makes one pass over the root folder's
// numeric entries (processes, never the threads under PID/task). Entries are kept in pid order.
class ProcessTable {
 public:
  explicit ProcessTable(std::filesystem::path proc_root);

  // Fills the table with every listed process: parent, comm, exe, cmdline, cwd and a first CPU
  // sample. Removes nothing.
  void load();

  // Drops processes no longer listed; re-samples the CPU time of the others (reading exe only
  // where it is missing) and computes their CPU figure; adds new processes with their parent,
  // comm, exe and a first sample, but without cmdline or cwd.
  void refresh();

  const std::vector<ProcessEntry>& entries() const { return entries_; }

 private:
  std::filesystem::path root_;
  std::vector<ProcessEntry> entries_;
};

// The entry as UTF-8 text, with its name chosen.
ProcessSnapshot snapshot_process(const ProcessEntry& entry);

struct SampleOptions {
  std::filesystem::path proc_root = "/proc";
  std::chrono::nanoseconds pause = std::chrono::milliseconds(250);
};

// Full load, refresh, pause on the calling thread, refresh again; one snapshot per process left.
std::vector<ProcessSnapshot> sample_processes(const SampleOptions& options = {});

}  // namespace brisenvolt::agents
