/*
 * Builds a fake /proc tree under a root folder for code that parses /proc to read. FakeProc keeps
 * each added FakeProcess in processes_ beside its folder, so set_cpu_times can rebuild the whole
 * stat line from the stored fields. write_raw goes around that record, so a later set_cpu_times
 * for the same pid overwrites raw stat content. The system-wide stat file exists from
 * construction, with all-zero times until set_system_times replaces it.
 */
#include "fake_proc.hpp"

#include <algorithm>
#include <fstream>

namespace brisenvolt::testing {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

FakeProc::FakeProc(fs::path root, unsigned cpus) : root_(std::move(root)), cpus_(cpus) {
  set_system_times({});
  // Entries that are not processes.
  fs::create_directories(root_ / "sys");
  // The relative target "1" resolves inside root, and it points at a folder only once a process
  // with pid 1 is added.
  fs::create_directory_symlink("1", root_ / "self");
}

void FakeProc::add(const FakeProcess& process) {
  // Removing first also clears the old exe and cwd links, which create_symlink would refuse to
  // overwrite.
  remove(process.pid);
  processes_.push_back(process);
  const auto dir = root_ / std::to_string(process.pid);
  fs::create_directories(dir);
  write_stat(process);
  write(dir / "comm", process.comm + "\n");
  // Each argument is followed by a NUL, so {"sh", "-c"} becomes "sh\0-c\0" and an empty cmd gives
  // an empty file.
  std::string cmdline;
  for (const auto& arg : process.cmd) {
    cmdline += arg;
    cmdline.push_back('\0');
  }
  write(dir / "cmdline", cmdline);
  if (process.exe) fs::create_symlink(*process.exe, dir / "exe");
  if (process.cwd) fs::create_directory_symlink(*process.cwd, dir / "cwd");
  // A thread of its own, which must never be listed as a process.
  const auto task = dir / "task" / std::to_string(process.pid + 100000);
  fs::create_directories(task);
  write(task / "comm", "worker\n");
}

void FakeProc::remove(std::uint32_t pid) {
  std::erase_if(processes_, [&](const FakeProcess& p) { return p.pid == pid; });
  fs::remove_all(root_ / std::to_string(pid));
}

void FakeProc::set_cpu_times(std::uint32_t pid, std::uint64_t utime, std::uint64_t stime) {
  // A pid that was never added matches nothing, and no stat file is written.
  for (auto& p : processes_) {
    if (p.pid != pid) continue;
    p.utime = utime;
    p.stime = stime;
    write_stat(p);
  }
}

void FakeProc::set_system_times(const SystemTimes& t) {
  std::string text = "cpu  ";
  for (const auto v : {t.user, t.nice, t.system, t.idle, t.iowait, t.irq, t.softirq, t.steal,
                       t.guest, t.guest_nice}) {
    text += std::to_string(v) + " ";
  }
  // The ten values always leave a trailing blank, and that blank becomes the line's newline.
  text.back() = '\n';
  for (unsigned i = 0; i < cpus_; ++i) text += "cpu" + std::to_string(i) + " 0 0 0 0 0 0 0 0 0 0\n";
  text += "intr 0\nctxt 0\nbtime 0\nprocesses 0\nprocs_running 1\n";
  write(root_ / "stat", text);
}

void FakeProc::write_raw(std::uint32_t pid, std::string_view file, std::string_view content) {
  write(root_ / std::to_string(pid) / file, content);
}

void FakeProc::write_stat(const FakeProcess& p) {
  // Fields follow the proc(5) order: utime and stime are the 14th and 15th, and start_time is the
  // 22nd. comm goes between the parentheses unescaped.
  const auto text = std::to_string(p.pid) + " (" + p.comm + ") S " + std::to_string(p.ppid) +
                    " 1 1 0 -1 " + (p.kernel_thread ? "2129984" : "4194304") + " 100 0 0 0 " +
                    std::to_string(p.utime) + " " + std::to_string(p.stime) + " 0 0 20 0 1 0 " +
                    std::to_string(p.start_time) +
                    " 1000000 100 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
  write(root_ / std::to_string(p.pid) / "stat", text);
}

}  // namespace brisenvolt::testing
