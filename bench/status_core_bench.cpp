// The status core beside git's own status and the engine's status walk, one command per process,
// paired run by run: wall and CPU time, peak memory, and whether the three lists agree. The lists
// are made by status_core_cmd, beside this program.
//
//   status_core_bench make DIR [FILES] [CHANGES]   builds DIR/clean and DIR/changed: FILES files
//                                                  in nested folders (100,000), and CHANGES
//                                                  changes in the second (1,100: 1,000 modified,
//                                                  50 modified and staged, 50 untracked)
//   status_core_bench pair REPO [ROUNDS]           the core, git and the walk in turn, ROUNDS
//                                                  times (7): medians, and the medians of the
//                                                  ratios pair by pair; then each command's time
//                                                  per call in one process that makes many
//   status_core_bench syscalls REPO                the system calls of the core and of git
//                                                  (strace -f -c), and how often each opens the
//                                                  index
//   status_core_bench commands REPO [ROUNDS]       the engine's repo_status and repo_diff, as
//                                                  the page polls them, each paired with git
//                                                  (git status; git status and git diff HEAD),
//                                                  and each once more on libgit2's list alone
//   status_core_bench group FOLDER [ROUNDS]        the group snapshot of FOLDER against a loop
//                                                  of git status over its repositories
//
// Figures are printed, never judged. Quote medians: the machine is shared.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "status_digest.hpp"
#include "status_short_form.hpp"
#include "synthetic_tree.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brisenvolt;

// One finished child: wall and CPU seconds, peak memory in MiB, what it printed.
struct Measured {
  double wall = 0, cpu = 0, peak_mib = 0;
  std::string out;
  int exit_code = 0;
};

Measured spawn_measured(const std::vector<std::string>& argv_in, const fs::path& dir) {
  std::vector<std::string> args = argv_in;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Measured m;
  if (rc != 0) {
    ::close(out[0]);
    m.exit_code = -1;
    return m;
  }
  char buf[65536];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) m.out.append(buf, n);
  ::close(out[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu =
      ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  m.peak_mib = ru.ru_maxrss / 1024.0;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

const std::vector<std::string> kGitStatus = {
    "git",          "--no-optional-locks",     "status", "--porcelain=v2", "-z",
    "--no-renames", "--untracked-files=normal"};

std::string git_digest(const std::string& out) {
  return bench::digest(repo::testing::parse_porcelain_v2(out));
}

std::string digest_of(const std::string& json) {
  const auto at = json.find("\"digest\":\"");
  if (at == std::string::npos) return "(" + json.substr(0, json.find('\n')) + ")";
  return json.substr(at + 10, json.find('"', at + 10) - at - 10);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string json_number(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "?";
  const auto from = at + key.size() + 3;
  return json.substr(from, json.find_first_of(",}", from) - from);
}

int pair(const std::string& cmd, const std::string& path, int rounds) {
  struct Series {
    std::vector<double> wall, cpu, peak;
    std::string digest;
  };
  std::map<std::string, Series> series;
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"core", {cmd, "core", path}},
      {"git", kGitStatus},
      {"walk", {cmd, "walk", path}},
  };
  // One untimed round first, so that no command pays for a cold cache.
  for (const auto& [name, argv] : commands) spawn_measured(argv, path);
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [name, argv] : commands) {
      const Measured m = spawn_measured(argv, path);
      auto& s = series[name];
      s.wall.push_back(m.wall);
      s.cpu.push_back(m.cpu);
      s.peak.push_back(m.peak_mib);
      s.digest = name == "git" ? git_digest(m.out) : digest_of(m.out);
      if (round == 0 && name == "core") std::cout << "core says: " << m.out;
    }
  }
  std::printf("%-6s %10s %10s %10s   %s\n", "", "wall ms", "cpu ms", "peak MiB", "list");
  for (const auto& [name, s] : series) {
    std::printf("%-6s %10.1f %10.1f %10.1f   %s\n", name.c_str(), median(s.wall) * 1000,
                median(s.cpu) * 1000, median(s.peak), s.digest.c_str());
  }
  for (const char* ours : {"core", "walk"}) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
      wall.push_back(series[ours].wall[i] / series["git"].wall[i]);
      cpu.push_back(series[ours].cpu[i] / series["git"].cpu[i]);
    }
    std::printf("%s / git: wall %.2fx (%.2f-%.2f), cpu %.2fx (%.2f-%.2f)\n", ours, median(wall),
                *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), median(cpu),
                *std::min_element(cpu.begin(), cpu.end()),
                *std::max_element(cpu.begin(), cpu.end()));
  }
  {
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
      wall.push_back(series["core"].wall[i] / series["walk"].wall[i]);
      cpu.push_back(series["core"].cpu[i] / series["walk"].cpu[i]);
    }
    std::printf("core / walk: wall %.2fx, cpu %.2fx\n", median(wall), median(cpu));
  }
  const bool same = series["core"].digest == series["git"].digest;
  std::printf("the core's list is %s\n", same ? "git's" : "NOT git's");
  // What a program that stays running pays per call: no start-up, a warm libgit2.
  const Measured core_calls = spawn_measured({cmd, "core", path, "9"}, path);
  const Measured walk_calls = spawn_measured({cmd, "walk", path, "3"}, path);
  std::printf("in one process, per call: core %s ms, walk %s ms\n",
              json_number(core_calls.out, "median_ms").c_str(),
              json_number(walk_calls.out, "median_ms").c_str());
  return 0;
}

// ours and theirs in turn, ROUNDS times after an untimed round: medians, and the medians of the
// ratios pair by pair.
void pair_two(const std::string& title, const std::vector<std::string>& ours,
              const std::vector<std::string>& theirs, const std::string& dir, int rounds) {
  spawn_measured(ours, dir);
  spawn_measured(theirs, dir);
  std::vector<double> wall, cpu, ours_peak, theirs_peak, ours_wall, theirs_wall;
  for (int round = 0; round < rounds; ++round) {
    const Measured a = spawn_measured(ours, dir);
    const Measured b = spawn_measured(theirs, dir);
    wall.push_back(a.wall / b.wall);
    cpu.push_back(a.cpu / b.cpu);
    ours_wall.push_back(a.wall);
    theirs_wall.push_back(b.wall);
    ours_peak.push_back(a.peak_mib);
    theirs_peak.push_back(b.peak_mib);
  }
  std::printf("%-28s wall %.2fx (%.2f-%.2f), cpu %.2fx, %.0f ms against %.0f ms, peak %.1f MiB "
              "against %.1f MiB\n",
              title.c_str(), median(wall), *std::min_element(wall.begin(), wall.end()),
              *std::max_element(wall.begin(), wall.end()), median(cpu), median(ours_wall) * 1000,
              median(theirs_wall) * 1000, median(ours_peak), median(theirs_peak));
}

int commands(const std::string& cmd, const std::string& path, int rounds) {
  const std::vector<std::string> git_status = {"git", "status", "--porcelain=v2", "--branch"};
  const std::vector<std::string> git_diff = {
      "sh", "-c", "git status --porcelain=v2 --branch >/dev/null && git diff HEAD"};
  pair_two("repo_status / git", {cmd, "status", path}, git_status, path, rounds);
  pair_two("repo_status (libgit2) / git", {cmd, "status", path, "libgit2"}, git_status, path,
           rounds);
  pair_two("repo_diff / git", {cmd, "diff", path}, git_diff, path, rounds);
  pair_two("repo_diff (libgit2) / git", {cmd, "diff", path, "libgit2"}, git_diff, path, rounds);
  return 0;
}

int group(const std::string& cmd, const std::string& folder, int rounds) {
  const std::vector<std::string> loop = {
      "sh", "-c",
      "for d in */; do [ -e \"$d.git\" ] && git -C \"$d\" status --porcelain=v2 --branch; done"};
  pair_two("group_snapshot / git loop", {cmd, "group", folder}, loop, folder, rounds);
  return 0;
}

// strace's summary of each command, and the index file's opens.
int syscalls(const std::string& cmd, const std::string& path) {
  const fs::path out =
      fs::temp_directory_path() / ("status-core-strace-" + std::to_string(::getpid()));
  for (const auto& [name, argv] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"core", {cmd, "core", path}}, {"git", kGitStatus}}) {
    std::vector<std::string> counted = {"strace", "-f", "-c", "-o", out.string() + ".c"};
    counted.insert(counted.end(), argv.begin(), argv.end());
    spawn_measured(counted, path);
    std::vector<std::string> traced = {"strace",           "-f", "-e", "trace=openat,open", "-o",
                                       out.string() + ".t"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    spawn_measured(traced, path);
    std::cout << "== " << name << "\n" << testing::read_file(out.string() + ".c");
    std::size_t index_opens = 0;
    const std::string trace = testing::read_file(out.string() + ".t");
    for (std::size_t at = 0; (at = trace.find("/index\"", at)) != std::string::npos; ++at) {
      ++index_opens;
    }
    std::cout << name << " opened the index " << index_opens << " time(s)\n";
  }
  std::error_code ec;
  fs::remove(out.string() + ".c", ec);
  fs::remove(out.string() + ".t", ec);
  return 0;
}

// Files written in the same second as the index are racily clean, and would be read on every
// call, as no settled work tree makes them be.
void settle(const fs::path& p) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  testing::try_git(p, {"update-index", "-q", "--refresh"});
}

int make(const fs::path& dir, int n, int changes) {
  const fs::path clean = dir / "clean";
  const fs::path changed = dir / "changed";
  std::cerr << "building " << clean << " and " << changed << " (" << n << " files) ...\n";
  bench::write_synthetic_tree(clean, n);
  testing::git(dir, {"clone", "-q", clean.string(), changed.string()});
  bench::change_synthetic_tree(changed, n, bench::split_changes(changes));
  settle(clean);
  settle(changed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::isolate_git_environment();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string cmd =
      (fs::canonical("/proc/self/exe").parent_path() / "status_core_cmd").string();
  if (args.size() >= 2 && args[0] == "make") {
    return make(args[1], args.size() > 2 ? std::atoi(args[2].c_str()) : 100000,
                args.size() > 3 ? std::atoi(args[3].c_str()) : 1100);
  }
  if (args.size() >= 2 && args[0] == "pair") {
    return pair(cmd, fs::canonical(args[1]).string(),
                args.size() > 2 ? std::atoi(args[2].c_str()) : 7);
  }
  if (args.size() >= 2 && (args[0] == "commands" || args[0] == "group")) {
    const std::string path = fs::canonical(args[1]).string();
    const int rounds = args.size() > 2 ? std::atoi(args[2].c_str()) : 7;
    return args[0] == "commands" ? commands(cmd, path, rounds) : group(cmd, path, rounds);
  }
  if (args.size() == 2 && args[0] == "syscalls") {
    return syscalls(cmd, fs::canonical(args[1]).string());
  }
  std::cerr
      << "status_core_bench make DIR [FILES] [CHANGES] | pair REPO [ROUNDS] | syscalls REPO | "
         "commands REPO [ROUNDS] | group FOLDER [ROUNDS]\n";
  return 2;
}
