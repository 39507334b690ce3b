// The group snapshot against the git command line on the same repositories: 200 repositories of
// a few hundred files each, a quarter of them dirty; a group of six real-sized repositories of
// 15,000 files each, half of them with changes, read on one or more threads; and a deep folder
// tree without any repository, which costs only the walk.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "brisenvolt/repo/error.hpp"
#include "brisenvolt/repo/group.hpp"
#include "fixture.hpp"

namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::TempDir;

constexpr int kRepos = 200;
constexpr int kFilesPerRepo = 300;
constexpr int kRealRepos = 6;
constexpr int kRealTopFolders = 10;  // each with 15 folders of 100 files: 15,000 files
constexpr int kRealSubFolders = 15;
constexpr int kRealFilesPerFolder = 100;
constexpr int kTreeDepth = 7;  // 4^7 leaves: about 22k folders
constexpr int kTreeFanOut = 4;

void must(const brisenvolt::testing::GitRun& run) {
  if (run.exit_code != 0) {
    std::fprintf(stderr, "git failed: %s\n", run.output.c_str());
    std::exit(1);
  }
}

// Files written in the same second as their index are "racily clean": git and libgit2 would read
// every one of them on each call, which no real checkout makes them do. Once a second has passed,
// git writes the index again with no entry as new as itself.
void settle(const std::vector<fs::path>& repos) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (const auto& repo : repos) {
    brisenvolt::testing::try_git(repo, {"update-index", "-q", "--refresh"});
  }
}

struct Group {
  TempDir dir;
  fs::path root = dir.path() / "group";
  std::vector<fs::path> repos;

  Group() {
    brisenvolt::testing::isolate_git_environment();
    for (int r = 0; r < kRepos; ++r) {
      const auto repo = root / ("team-" + std::to_string(r % 10)) / ("repo-" + std::to_string(r));
      for (int f = 0; f < kFilesPerRepo; ++f) {
        brisenvolt::testing::write_file(
            repo / ("src/mod" + std::to_string(f % 12)) / ("file" + std::to_string(f) + ".txt"),
            "line one\nline two\n" + std::to_string(f) + "\n");
      }
      must(brisenvolt::testing::try_git(repo, {"init", "-q", "-b", "main"}));
      must(brisenvolt::testing::try_git(repo, {"add", "-A"}));
      must(brisenvolt::testing::try_git(repo, {"commit", "-q", "-m", "seed"}));
      if (r % 4 == 0) {
        for (int f = 0; f < 5; ++f) {
          brisenvolt::testing::write_file(
              repo / ("src/mod" + std::to_string(f % 12)) / ("file" + std::to_string(f) + ".txt"),
              "changed\n");
        }
        brisenvolt::testing::write_file(repo / "notes.txt", "untracked\n");
        must(brisenvolt::testing::try_git(repo, {"add", "src/mod0/file0.txt"}));
      }
      repos.push_back(repo);
    }
    settle(repos);
  }
};

// Repositories the size of a real project's checkout, with a few dozen changes in every other one.
struct RealGroup {
  TempDir dir;
  fs::path root = dir.path() / "projects";
  std::vector<fs::path> repos;

  RealGroup() {
    brisenvolt::testing::isolate_git_environment();
    const std::string body = [] {
      std::string text;
      for (int line = 0; line < 40; ++line) text += "int value_" + std::to_string(line) + " = 0;\n";
      return text;
    }();
    const auto file = [](const fs::path& repo, int top, int sub, int f) {
      return repo / ("pkg" + std::to_string(top)) / ("mod" + std::to_string(sub)) /
             ("unit" + std::to_string(f) + ".c");
    };
    for (int r = 0; r < kRealRepos; ++r) {
      const auto repo = root / ("project-" + std::to_string(r));
      for (int top = 0; top < kRealTopFolders; ++top) {
        for (int sub = 0; sub < kRealSubFolders; ++sub) {
          for (int f = 0; f < kRealFilesPerFolder; ++f) {
            brisenvolt::testing::write_file(file(repo, top, sub, f), body + std::to_string(f) + "\n");
          }
        }
      }
      must(brisenvolt::testing::try_git(repo, {"init", "-q", "-b", "main"}));
      must(brisenvolt::testing::try_git(repo, {"add", "-A"}));
      must(brisenvolt::testing::try_git(repo, {"commit", "-q", "-m", "seed"}));
      if (r % 2 == 0) {
        for (int f = 0; f < 40; ++f) {
          brisenvolt::testing::write_file(file(repo, f % kRealTopFolders, f % kRealSubFolders, f),
                                          body + "changed\n");
        }
        for (int f = 0; f < 8; ++f) {
          brisenvolt::testing::write_file(repo / "scratch" / ("new" + std::to_string(f) + ".c"), body);
        }
        must(brisenvolt::testing::try_git(repo, {"add", "pkg0/mod0/unit0.c", "pkg1/mod1/unit1.c"}));
      }
      repos.push_back(repo);
    }
    settle(repos);
  }
};

struct Tree {
  TempDir dir;
  Tree() { grow(dir.path(), kTreeDepth); }
  static void grow(const fs::path& at, int depth) {
    if (depth == 0) {
      brisenvolt::testing::write_file(at / "leaf.txt", "x");
      return;
    }
    for (int i = 0; i < kTreeFanOut; ++i) grow(at / ("d" + std::to_string(i)), depth - 1);
  }
};

Group& group() {
  static Group g;
  return g;
}
RealGroup& real_group() {
  static RealGroup g;
  return g;
}
Tree& tree() {
  static Tree t;
  return t;
}

void BM_GroupSnapshot(benchmark::State& state) {
  auto& g = group();
  for (auto _ : state) {
    auto s = brisenvolt::repo::group_snapshot(g.root.string());
    if (!s) state.SkipWithError(brisenvolt::repo::display(s.error()).c_str());
    benchmark::DoNotOptimize(s);
  }
  state.counters["repos"] = kRepos;
}

void BM_GitStatusLoop(benchmark::State& state) {
  auto& g = group();
  for (auto _ : state) {
    for (const auto& repo : g.repos) {
      benchmark::DoNotOptimize(brisenvolt::testing::try_git(repo, {"status", "--porcelain"}));
    }
  }
  state.counters["repos"] = kRepos;
}

// The argument is the number of threads reading the children.
void BM_RealGroupSnapshot(benchmark::State& state) {
  auto& g = real_group();
  const auto threads = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto s = brisenvolt::repo::group_snapshot(g.root.string(), {.threads = threads});
    if (!s) state.SkipWithError(brisenvolt::repo::display(s.error()).c_str());
    benchmark::DoNotOptimize(s);
  }
  state.counters["repos"] = kRealRepos;
}

void BM_RealGitStatusLoop(benchmark::State& state) {
  auto& g = real_group();
  for (auto _ : state) {
    for (const auto& repo : g.repos) {
      benchmark::DoNotOptimize(brisenvolt::testing::try_git(repo, {"status", "--porcelain"}));
    }
  }
  state.counters["repos"] = kRealRepos;
}

void BM_GroupSnapshotDeepTreeWithoutRepos(benchmark::State& state) {
  auto& t = tree();
  for (auto _ : state) {
    auto s = brisenvolt::repo::group_snapshot(t.dir.str());
    if (!s || !s->repos.empty()) state.SkipWithError("unexpected snapshot");
    benchmark::DoNotOptimize(s);
  }
}

BENCHMARK(BM_GroupSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitStatusLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealGroupSnapshot)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealGitStatusLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupSnapshotDeepTreeWithoutRepos)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps each benchmark's real time per iteration, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure per benchmark: the median when repetitions were asked for, else the run.
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration ||
          (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
        const auto& name = run.run_name;
        times[name.function_name + (name.args.empty() ? "" : "/" + name.args)] =
            run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const std::string& snapshot, const std::string& git, const char* label) {
    const auto snap = reporter.times.find(snapshot);
    const auto loop = reporter.times.find(git);
    if (snap != reporter.times.end() && loop != reporter.times.end() && loop->second > 0) {
      std::printf("%s / git status --porcelain loop: %.2f\n", label, snap->second / loop->second);
    }
  };
  ratio("BM_GroupSnapshot", "BM_GitStatusLoop", "group_snapshot");
  for (const char* threads : {"1", "2", "4"}) {
    const std::string label = std::string("real-sized group_snapshot, ") + threads + " thread(s)";
    ratio(std::string("BM_RealGroupSnapshot/") + threads, "BM_RealGitStatusLoop", label.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
