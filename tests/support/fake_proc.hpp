#pragma once
// A fake /proc folder: per-process stat, comm and cmdline files, exe and cwd links, and the
// system-wide stat file with its "cpu" and "cpuN" lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisenvolt::testing {

struct FakeProcess {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 1;
  std::string comm = "sh";
  std::optional<std::string> exe;  // link target; none leaves the link out (unreadable)
  std::vector<std::string> cmd;    // written NUL-terminated
  std::optional<std::string> cwd;
  std::uint64_t utime = 0;
  std::uint64_t stime = 0;
  std::uint64_t start_time = 1000;
  bool kernel_thread = false;  // sets the kernel-thread flag in stat
};

// The columns of the "cpu" line, in file order.
struct SystemTimes {
  std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                steal = 0, guest = 0, guest_nice = 0;
};

class FakeProc {
 public:
  // Builds the fake inside root, an existing empty folder, with that many cpuN lines.
  explicit FakeProc(std::filesystem::path root, unsigned cpus = 4);

  const std::filesystem::path& root() const { return root_; }

  // Writes every file of the process, replacing an earlier one with the same pid.
  void add(const FakeProcess& process);
  void remove(std::uint32_t pid);
  // Rewrites the stat file with new CPU times.
  void set_cpu_times(std::uint32_t pid, std::uint64_t utime, std::uint64_t stime);
  void set_system_times(const SystemTimes& times);
  // Replaces one file of a process with raw content.
  void write_raw(std::uint32_t pid, std::string_view file, std::string_view content);

 private:
  void write_stat(const FakeProcess& process);

  std::filesystem::path root_;
  unsigned cpus_;
  std::vector<FakeProcess> processes_;
};

}  // namespace brisenvolt::testing
