// The repository engine's polled reads on one large synthetic work tree, beside the git command
// line on the same tree: 50,000 tracked files in nested folders, 1,000 changed in the work tree,
// 100 changed and staged, 100 untracked (BRISENVOLT_BENCH_FILES and BRISENVOLT_BENCH_MODIFIED
// change the sizes). The tree is built once per run. At the end each engine read is printed as a
// multiple of git's own.

#include <benchmark/benchmark.h>
#include <git2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/status.hpp"
#include "classify.hpp"
#include "fixture.hpp"
#include "git.hpp"
#include "head_tree.hpp"
#include "patch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brisenvolt;

int setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// a/b/file: 50 files per folder, 20 folders per parent.
std::string file_name(int i) {
  return "d" + std::to_string(i / 1000) + "/s" + std::to_string(i / 50 % 20) + "/f" +
         std::to_string(i) + ".txt";
}

class SyntheticRepo {
 public:
  SyntheticRepo() {
    const int n = setting("BRISENVOLT_BENCH_FILES", 50000);
    const int modified = setting("BRISENVOLT_BENCH_MODIFIED", 1000);
    const int extra = modified / 10 > 0 ? modified / 10 : 1;  // staged, and untracked
    std::cerr << "building a work tree of " << n << " files with " << modified << " modified, "
              << extra << " staged and " << extra << " untracked in " << dir_.str() << " ...\n";
    testing::init_repo(dir_.path());
    for (int i = 0; i < n; ++i) {
      testing::write_file(dir_.path() / file_name(i),
                          "line one of " + std::to_string(i) + "\nline two\nline three\n");
    }
    testing::git(dir_.path(), {"add", "-A"});
    testing::git(dir_.path(), {"commit", "-q", "-m", "base"});
    settle();
    const int stride = n / (modified + extra) > 0 ? n / (modified + extra) : 1;
    int changed = 0;
    for (int i = 0; i < n && changed < modified + extra; i += stride, ++changed) {
      testing::write_file(dir_.path() / file_name(i),
                          "changed " + std::to_string(i) + "\nline two\n");
      if (changed >= modified) testing::git(dir_.path(), {"add", "--", file_name(i)});
    }
    for (int i = 0; i < extra; ++i) {
      testing::write_file(
          dir_.path() / ("d" + std::to_string(i % 10)) / ("new" + std::to_string(i) + ".txt"),
          "new\n");
    }
    settle();
    // One untimed pass of each reader, so the first benchmark does not pay for a cold cache.
    testing::try_git(dir_.path(), {"status", "--porcelain=v2", "--branch"});
    testing::try_git(dir_.path(), {"diff", "HEAD"});
    benchmark::DoNotOptimize(repo::read_repo_diff(dir_.str()));
  }
  std::string path() const { return dir_.str(); }

 private:
  // Files written in the same second as the index are "racily clean": git and libgit2 would
  // read every one of them on each call, which no real work tree makes them do.
  void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    testing::try_git(dir_.path(), {"update-index", "-q", "--refresh"});
  }

  testing::TempDir dir_;
};

SyntheticRepo& repo() {
  static SyntheticRepo r;
  return r;
}

void BM_read_repo_status(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) benchmark::DoNotOptimize(repo::read_repo_status(path));
}

void BM_read_repo_diff(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) benchmark::DoNotOptimize(repo::read_repo_diff(path));
}

// Where the time goes: read_repo_diff's status list on its own, and each of its two diffs as it
// would cost over the whole tree, without the status list's paths to limit it.
void BM_diff_status_list(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) {
    auto r = repo::git::open_repo(path);
    benchmark::DoNotOptimize(repo::classify_status(r->get()));
  }
}

void BM_whole_tree_staged_diff(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) {
    auto r = repo::git::open_repo(path);
    auto tree = repo::head_tree(r->get());
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.flags = 0x108;
    git_diff* raw = nullptr;
    git_diff_tree_to_index(&raw, r->get(), tree->get(), nullptr, &opts);
    repo::git::Diff diff(raw);
    benchmark::DoNotOptimize(repo::collect_file_diffs(diff.get()));
  }
}

void BM_whole_tree_unstaged_diff(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) {
    auto r = repo::git::open_repo(path);
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.flags = 0x108;
    git_diff* raw = nullptr;
    git_diff_index_to_workdir(&raw, r->get(), nullptr, &opts);
    repo::git::Diff diff(raw);
    benchmark::DoNotOptimize(repo::collect_file_diffs(diff.get()));
  }
}

void BM_git_status_porcelain(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) {
    benchmark::DoNotOptimize(testing::try_git(path, {"status", "--porcelain=v2", "--branch"}));
  }
}

void BM_git_diff_head(benchmark::State& state) {
  const auto path = repo().path();
  for (auto _ : state) benchmark::DoNotOptimize(testing::try_git(path, {"diff", "HEAD"}));
}

BENCHMARK(BM_read_repo_status)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_git_status_porcelain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_repo_diff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_diff_status_list)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_whole_tree_staged_diff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_whole_tree_unstaged_diff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_git_diff_head)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("read_repo_status", "BM_read_repo_status", "BM_git_status_porcelain");
    ratio("read_repo_diff", "BM_read_repo_diff", "BM_git_diff_head");
    ratio("its status list", "BM_diff_status_list", "BM_git_status_porcelain");
    ratio("a whole-tree staged diff", "BM_whole_tree_staged_diff", "BM_git_diff_head");
    ratio("a whole-tree unstaged diff", "BM_whole_tree_unstaged_diff", "BM_git_diff_head");
  }

 private:
  void ratio(const char* label, const std::string& ours, const std::string& git) {
    const auto a = times_.find(ours);
    const auto b = times_.find(git);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::cout << label << ": " << a->second / b->second << "x " << git.substr(3) << "\n";
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::isolate_git_environment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
