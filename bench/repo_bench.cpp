// The repository engine's polled reads on two large synthetic work trees, beside the git command
// line on the same trees: 100,000 tracked files in nested folders, once clean and once with 1,100
// changes (1,000 modified in the work tree, 50 modified and staged, 50 untracked).
// BRISENVOLT_BENCH_FILES and BRISENVOLT_BENCH_CHANGES change the sizes. The trees are built once
// per run. Each read runs five times; at the end the medians are printed as multiples of git's
// own, and a hash of each read's JSON, so that two builds can be shown to answer alike.

#include <benchmark/benchmark.h>
#include <git2.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/status.hpp"
#include "classify.hpp"
#include "fixture.hpp"
#include "git.hpp"
#include "status_read.hpp"
#include "status_walk.hpp"
#include "synthetic_tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brisenvolt;

int setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

class SyntheticTrees {
 public:
  SyntheticTrees() {
    const int n = setting("BRISENVOLT_BENCH_FILES", 100000);
    const int changes = setting("BRISENVOLT_BENCH_CHANGES", 1100);
    const bench::SyntheticChanges split = bench::split_changes(changes);
    const fs::path changed = changed_path();
    std::cerr << "building two work trees of " << n << " files in " << dir_.str() << "; one with "
              << split.modified << " modified, " << split.staged << " staged and "
              << split.untracked << " untracked ...\n";
    bench::write_synthetic_tree(changed, n);
    testing::git(dir_.path(), {"clone", "-q", changed.string(), clean_path().string()});
    settle();
    bench::change_synthetic_tree(changed, n, split);
    settle();
    // One untimed pass of each reader, so the first benchmark does not pay for a cold cache.
    for (const auto& p : {clean_path(), changed}) {
      testing::try_git(p, {"status", "--porcelain=v2", "--branch"});
      testing::try_git(p, {"diff", "HEAD"});
      benchmark::DoNotOptimize(repo::read_repo_diff(p.string()));
    }
  }
  fs::path clean_path() const { return dir_.path() / "clean"; }
  fs::path changed_path() const { return dir_.path() / "changed"; }

 private:
  // Files written in the same second as the index are "racily clean": git and libgit2 would
  // read every one of them on each call, which no real work tree makes them do.
  void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const auto& p : {clean_path(), changed_path()}) {
      testing::try_git(p, {"update-index", "-q", "--refresh"});
    }
  }

  testing::TempDir dir_;
};

SyntheticTrees& trees() {
  static SyntheticTrees t;
  return t;
}

std::string tree_path(bool changed) {
  return (changed ? trees().changed_path() : trees().clean_path()).string();
}

using Read = std::function<void(const std::string&)>;

// The status as libgit2 lists it alone, before the engine had a status core of its own.
const repo::WalkOptions kLibgit2{.core = false};

void register_read(const std::string& name, Read read) {
  for (const bool changed : {false, true}) {
    benchmark::RegisterBenchmark((name + (changed ? "/changed" : "/clean")).c_str(),
                                 [read, changed](benchmark::State& state) {
                                   const std::string path = tree_path(changed);
                                   for (auto _ : state) read(path);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
}

void register_reads() {
  register_read("repo_status",
                [](const std::string& p) { benchmark::DoNotOptimize(repo::read_repo_status(p)); });
  register_read("repo_status_one_walk", [](const std::string& p) {
    benchmark::DoNotOptimize(repo::read_repo_status(p, kLibgit2));
  });
  register_read("git_status_branch", [](const std::string& p) {
    benchmark::DoNotOptimize(testing::try_git(p, {"status", "--porcelain=v2", "--branch"}));
  });
  register_read("repo_diff",
                [](const std::string& p) { benchmark::DoNotOptimize(repo::read_repo_diff(p)); });
  register_read("repo_diff_one_walk", [](const std::string& p) {
    benchmark::DoNotOptimize(repo::read_repo_diff(p, kLibgit2));
  });
  register_read("git_status_and_diff_head", [](const std::string& p) {
    benchmark::DoNotOptimize(testing::try_git(p, {"status", "--porcelain=v2"}));
    benchmark::DoNotOptimize(testing::try_git(p, {"diff", "HEAD"}));
  });
  // Where the time of repo_diff goes: its status list on its own, split and not.
  register_read("diff_status_list", [](const std::string& p) {
    auto r = repo::git::open_repo(p);
    benchmark::DoNotOptimize(repo::classify_status(r->get()));
  });
  register_read("diff_status_list_one_walk", [](const std::string& p) {
    auto r = repo::git::open_repo(p);
    benchmark::DoNotOptimize(repo::classify_status(r->get(), kLibgit2));
  });
}

// Prints as usual and keeps each read's median real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* tree : {"/clean", "/changed"}) {
      ratio("repo_status", "git_status_branch", tree);
      ratio("repo_status_one_walk", "git_status_branch", tree);
      ratio("repo_diff", "git_status_and_diff_head", tree);
      ratio("repo_diff_one_walk", "git_status_and_diff_head", tree);
      ratio("diff_status_list", "git_status_branch", tree);
      ratio("diff_status_list_one_walk", "git_status_branch", tree);
    }
  }

 private:
  void ratio(const std::string& ours, const std::string& git, const std::string& tree) {
    const auto a = times_.find(ours + tree);
    const auto b = times_.find(git + tree);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::cout << ours << tree << ": " << a->second / b->second << "x " << git << "\n";
  }
  std::map<std::string, double> times_;
};

// FNV-1a over the JSON, enough to tell two answers apart at a glance.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The diff's JSON holds only repository-relative paths and blob ids, so its hash is the same
// across runs and builds; the status is printed whole, without the temporary folder's name. Both
// ways of walking are printed, and must agree.
void print_answers() {
  for (const bool changed : {false, true}) {
    const std::string path = tree_path(changed);
    const char* tree = changed ? "changed" : "clean";
    for (const auto& [way, walk] :
         {std::pair{"status core", repo::WalkOptions{}}, std::pair{"libgit2", kLibgit2}}) {
      json::Writer status_json;
      if (auto s = repo::read_repo_status(path, walk)) {
        s->id = tree;
        repo::write_repo_status(status_json, *s);
      }
      json::Writer diff_json;
      if (auto d = repo::read_repo_diff(path, walk)) repo::write_repo_diff(diff_json, *d);
      const std::string diff_text = diff_json.take();
      repo::WalkStats stats;
      repo::WalkOptions counted = walk;
      counted.stats = &stats;
      if (auto r = repo::git::open_repo(path)) {
        benchmark::DoNotOptimize(
            repo::walk_status(r->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, counted));
      }
      std::cout << "walk/" << tree << " (" << way << "): "
                << (stats.core ? std::string("by the core")
                               : "by libgit2" + (stats.refused.empty() ? std::string()
                                                                       : ": " + stats.refused))
                << "\n";
      std::cout << "repo_status/" << tree << " (" << way << "): " << status_json.take() << "\n"
                << "repo_diff/" << tree << " (" << way << "): " << diff_text.size()
                << " bytes of JSON, fnv1a " << std::hex << fnv1a(diff_text) << std::dec << "\n";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::isolate_git_environment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_reads();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_answers();
  benchmark::Shutdown();
  return 0;
}
