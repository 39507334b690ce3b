#pragma once
// Reading and parsing the files of a /proc folder. Private to the library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/core/fd.hpp"

namespace brisenvolt::agents::proc {

// The /proc folder (followed if a link); none when it cannot be opened.
core::Fd open_dir(const char* path);

// Reads the whole file dir/relative into out; false when it cannot be opened or read.
bool read_file_at(int dir, const char* relative, std::string& out);
// The target of the link dir/relative; none when it cannot be read.
std::optional<std::string> read_link_at(int dir, const char* relative);

// The fields of PID/stat that the table uses.
struct Stat {
  std::string_view comm;  // the process name, as in PID/comm; points into the parsed text
  std::uint32_t ppid = 0;
  std::uint64_t cpu_ticks = 0;  // utime + stime
  std::uint64_t start_time = 0;
  bool kernel_thread = false;  // never has an executable or arguments
};
// The name is what lies between the first "(" and the last ")"; the fields are counted after
// that ")", since the name may itself hold spaces and parentheses.
std::optional<Stat> parse_stat(std::string_view text);

// The arguments of a cmdline file: NUL-terminated, empty arguments kept.
std::vector<std::string> split_cmdline(std::string_view text);

// The kernel marks the link of an executable that was replaced or removed while running.
std::string_view strip_deleted_marker(std::string_view exe);

struct SystemTimes {
  std::uint64_t total = 0;  // user+nice+system+idle+iowait+irq+softirq+steal of the "cpu" line
  unsigned cpus = 0;        // number of "cpuN" lines
};
SystemTimes parse_system_stat(std::string_view text);

// A /proc entry name that is a process id.
std::optional<std::uint32_t> parse_pid(std::string_view name);

}  // namespace brisenvolt::agents::proc
