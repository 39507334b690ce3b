/*
 * Builds a table of the processes in a proc folder and turns it into snapshots with a CPU figure.
 * load reads each listed pid in full and keeps a baseline of process and system ticks. Each
 * refresh walks the sorted pid list against the stored entries: it resamples known processes and
 * reads newcomers without arguments or working directory. sample_processes runs load, then two
 * refreshes around a pause, then converts every entry.
 */
#include "brisenvolt/agents/process.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <thread>

#include "brisenvolt/core/dir.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "proc_files.hpp"

namespace brisenvolt::agents {
namespace {

// "PID/file", relative to the root folder's descriptor.
class EntryPath {
 public:
  explicit EntryPath(std::uint32_t pid) {
    auto [end, ec] = std::to_chars(buf_, buf_ + 12, pid);
    *end++ = '/';
    base_ = end;
  }
  // Each call rewrites the name after the slash in the one buffer, so a pointer from an earlier
  // call then names the new file.
  const char* operator()(std::string_view file) {
    *std::copy(file.begin(), file.end(), base_) = '\0';
    return buf_;
  }

 private:
  char buf_[32];
  char* base_;
};

// One pass over the root folder: the process ids it lists, in ascending order.
std::vector<std::uint32_t> list_pids(int root) {
  std::vector<std::uint32_t> pids;
  auto dir = core::Dir::listing(root);
  if (!dir) return pids;
  while (const auto e = dir->next()) {
    if (auto pid = proc::parse_pid(e->name)) pids.push_back(*pid);
  }
  // refresh merges this list with the stored entries in one forward pass, which needs both in
  // ascending order.
  std::sort(pids.begin(), pids.end());
  return pids;
}

proc::SystemTimes read_system_times(int root, std::string& buffer) {
  if (!proc::read_file_at(root, "stat", buffer)) return {};
  return proc::parse_system_stat(buffer);
}

std::optional<std::string> read_exe(int root, EntryPath& path) {
  auto exe = proc::read_link_at(root, path("exe"));
  // Only a suffix is removed, so shrinking the string to the view's length drops the marker in
  // place: "/opt/app (deleted)" becomes "/opt/app".
  if (exe) exe->resize(proc::strip_deleted_marker(*exe).size());
  return exe;
}

// A first look at a process. Arguments and working directory only on a full load.
ProcessEntry read_entry(int root, std::uint32_t pid, bool full, std::uint64_t system_ticks,
                        std::string& buffer) {
  ProcessEntry entry;
  entry.pid = pid;
  entry.system_ticks = system_ticks;
  EntryPath path(pid);
  // stat carries the same name as the comm file, which saves a file per process.
  if (proc::read_file_at(root, path("stat"), buffer)) {
    if (auto stat = proc::parse_stat(buffer)) {
      // comm views buffer, so it is taken here, before the cmdline read below reuses the buffer.
      entry.comm = stat->comm;
      if (stat->ppid != 0) entry.parent = stat->ppid;
      entry.cpu_ticks = stat->cpu_ticks;
      entry.start_time = stat->start_time;
      entry.kernel_thread = stat->kernel_thread;
    }
  }
  if (!entry.kernel_thread) entry.exe = read_exe(root, path);
  if (full) {
    if (!entry.kernel_thread && proc::read_file_at(root, path("cmdline"), buffer)) {
      entry.cmd = proc::split_cmdline(buffer);
    }
    entry.cwd = proc::read_link_at(root, path("cwd"));
  }
  return entry;
}

// System ticks add up every processor, so multiplying by cpus gives percent of one processor. With
// 4 cpus, 25 process ticks over 400 system ticks give 100*4*25/400 = 25; a process using two
// processors can pass 100.
float cpu_figure(std::uint64_t process_delta, std::uint64_t system_delta, unsigned cpus) {
  if (system_delta == 0) return 0;
  return static_cast<float>(100.0 * cpus * static_cast<double>(process_delta) /
                            static_cast<double>(system_delta));
}

// Takes a new CPU sample of a known process. False when the pid now belongs to another process.
bool resample(int root, ProcessEntry& entry, const proc::SystemTimes& system, std::string& buffer) {
  EntryPath path(entry.pid);
  std::optional<proc::Stat> stat;
  if (proc::read_file_at(root, path("stat"), buffer)) stat = proc::parse_stat(buffer);
  // This check needs an earlier sample. A changed start time means the pid now names another
  // process, and returning false makes refresh read it afresh.
  if (stat && entry.cpu_ticks && stat->start_time != entry.start_time) return false;
  if (stat && entry.cpu_ticks) {
    // Counters that went backwards give 0 instead of wrapping the unsigned difference.
    const auto used = stat->cpu_ticks >= *entry.cpu_ticks ? stat->cpu_ticks - *entry.cpu_ticks : 0;
    const auto elapsed = system.total >= entry.system_ticks ? system.total - entry.system_ticks : 0;
    entry.cpu_usage = cpu_figure(used, elapsed, system.cpus);
  } else {
    entry.cpu_usage = 0;
  }
  // These values become the baseline for the next refresh. A failed stat clears the ticks, so the
  // next figure is 0 too.
  entry.cpu_ticks = stat ? std::optional(stat->cpu_ticks) : std::nullopt;
  if (stat) entry.start_time = stat->start_time;
  entry.system_ticks = system.total;
  if (!entry.exe && !entry.kernel_thread) entry.exe = read_exe(root, path);
  return true;
}

// The last component of the native path when it is a plain name.
std::optional<std::string_view> file_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // For example, "/usr/bin/node/" gives "node", a path with no slash is returned whole, and "/"
  // gives none.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

ProcessTable::ProcessTable(std::filesystem::path proc_root) : root_(std::move(proc_root)) {}

void ProcessTable::load() {
  entries_.clear();
  const auto root = proc::open_dir(root_.c_str());
  if (!root) return;
  std::string buffer;
  const auto system = read_system_times(root.get(), buffer);
  const auto pids = list_pids(root.get());
  entries_.reserve(pids.size());
  for (const auto pid : pids) {
    entries_.push_back(read_entry(root.get(), pid, true, system.total, buffer));
  }
}

void ProcessTable::refresh() {
  const auto root = proc::open_dir(root_.c_str());
  if (!root) {
    entries_.clear();
    return;
  }
  std::string buffer;
  const auto system = read_system_times(root.get(), buffer);
  const auto pids = list_pids(root.get());
  std::vector<ProcessEntry> next;
  next.reserve(pids.size());
  auto known = entries_.begin();
  for (const auto pid : pids) {
    while (known != entries_.end() && known->pid < pid) ++known;
    // Example: stored 5, 7, 9 and listed 7, 8. 5 is passed over, 7 is resampled and moved, 8 is
    // read anew, and 9 is never copied into next, so it is dropped.
    if (known != entries_.end() && known->pid == pid &&
        resample(root.get(), *known, system, buffer)) {
      next.push_back(std::move(*known));
    } else {
      next.push_back(read_entry(root.get(), pid, false, system.total, buffer));
    }
  }
  entries_ = std::move(next);
}

ProcessSnapshot snapshot_process(const ProcessEntry& entry) {
  ProcessSnapshot snapshot;
  if (entry.exe) snapshot.exe = core::lossy_utf8(*entry.exe);
  const auto name = entry.exe ? file_name(*entry.exe) : std::nullopt;
  snapshot.name = core::lossy_utf8(name ? *name : std::string_view(entry.comm));
  snapshot.cmd.reserve(entry.cmd.size());
  for (const auto& arg : entry.cmd) snapshot.cmd.push_back(core::lossy_utf8(arg));
  if (entry.cwd) snapshot.cwd = core::lossy_utf8(*entry.cwd);
  snapshot.parent = entry.parent;
  snapshot.pid = entry.pid;
  snapshot.cpu_usage = entry.cpu_usage;
  return snapshot;
}

std::vector<ProcessSnapshot> sample_processes(const SampleOptions& options) {
  ProcessTable table(options.proc_root);
  table.load();
  // This refresh re-takes every baseline in a pass that reads only stat files and missing exe
  // links. The final figure therefore covers about the pause rather than the slower full load.
  table.refresh();
  std::this_thread::sleep_for(options.pause);
  table.refresh();
  std::vector<ProcessSnapshot> snapshots;
  snapshots.reserve(table.entries().size());
  for (const auto& entry : table.entries()) snapshots.push_back(snapshot_process(entry));
  return snapshots;
}

}  // namespace brisenvolt::agents
