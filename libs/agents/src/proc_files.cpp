#include "proc_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "brisenvolt/core/files.hpp"

namespace brisenvolt::agents::proc {

core::Fd open_dir(const char* path) {
  return core::Fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool read_file_at(int dir, const char* relative, std::string& out) {
  out.clear();
  const core::Fd fd(::openat(dir, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return false;
  // /proc files report size 0, so the buffer grows until a read comes back short: both proc's
  // own files and regular files (a fake /proc) return less than asked only at the end.
  // The buffer is reused across files and is not zero-filled.
  std::size_t size = std::max<std::size_t>(out.capacity(), 4096);
  std::size_t used = 0;
  bool failed = false, done = false;
  while (!failed && !done) {
    out.resize_and_overwrite(size, [&](char* data, std::size_t room) {
      while (true) {
        const auto n = ::read(fd.get(), data + used, room - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          failed = true;
          return std::size_t{0};
        }
        used += static_cast<std::size_t>(n);
        done = used < room;
        return used;
      }
    });
    size *= 2;
  }
  if (failed) out.clear();
  return !failed;
}

std::optional<std::string> read_link_at(int dir, const char* relative) {
  auto target = core::read_link_at(dir, relative);
  if (!target) return std::nullopt;
  return std::move(*target);
}

namespace {

template <typename T>
bool to_number(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits on runs of spaces into at most N fields; the count of fields found is returned.
template <std::size_t N>
std::size_t split_fields(std::string_view text, std::array<std::string_view, N>& fields) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < N) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    const auto start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n') ++i;
    fields[count++] = text.substr(start, i - start);
  }
  return count;
}

}  // namespace

std::optional<Stat> parse_stat(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  // After ")": state (field 3), ppid (4), ... flags (9), ... utime (14), stime (15), ...
  // starttime (22).
  std::array<std::string_view, 20> fields{};
  if (split_fields(text.substr(close + 1), fields) < fields.size()) return std::nullopt;
  Stat stat;
  stat.comm = text.substr(open + 1, close - open - 1);
  std::uint64_t utime = 0, stime = 0;
  if (!to_number(fields[1], stat.ppid) || !to_number(fields[11], utime) ||
      !to_number(fields[12], stime) || !to_number(fields[19], stat.start_time)) {
    return std::nullopt;
  }
  constexpr std::uint32_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
  std::uint32_t flags = 0;
  stat.kernel_thread = to_number(fields[6], flags) && (flags & kKernelThreadFlag) != 0;
  stat.cpu_ticks = utime + stime;
  return stat;
}

std::vector<std::string> split_cmdline(std::string_view text) {
  std::vector<std::string> args;
  if (text.empty()) return args;
  // Each argument ends with a NUL; a process that rewrote its arguments may leave the last one
  // without.
  if (text.back() == '\0') text.remove_suffix(1);
  while (true) {
    const auto nul = text.find('\0');
    args.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  return args;
}

std::string_view strip_deleted_marker(std::string_view exe) {
  constexpr std::string_view marker = " (deleted)";
  if (exe.size() > marker.size() && exe.ends_with(marker)) exe.remove_suffix(marker.size());
  return exe;
}

SystemTimes parse_system_stat(std::string_view text) {
  SystemTimes times;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const auto line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.starts_with("cpu")) continue;
    if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      ++times.cpus;
      continue;
    }
    // Guest time is already counted in user time, so only the first eight columns are summed.
    std::array<std::string_view, 9> fields{};
    const auto count = split_fields(line, fields);
    if (fields[0] != "cpu") continue;
    std::uint64_t total = 0;
    for (std::size_t k = 1; k < count; ++k) {
      std::uint64_t value = 0;
      if (to_number(fields[k], value)) total += value;
    }
    times.total = total;
  }
  return times;
}

std::optional<std::uint32_t> parse_pid(std::string_view name) {
  std::uint32_t pid = 0;
  if (name.empty() || name[0] < '1' || name[0] > '9' || !to_number(name, pid)) return std::nullopt;
  return pid;
}

}  // namespace brisenvolt::agents::proc
