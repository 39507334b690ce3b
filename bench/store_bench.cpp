// What every store-backed command pays: the per-call opening (schema batch, column probe,
// look for the legacy file) and the one query, on a store with many entries.
#include <benchmark/benchmark.h>

#include "brisenvolt/store/preferences.hpp"
#include "brisenvolt/store/repos.hpp"
#include "brisenvolt/store/themes.hpp"
#include "database.hpp"
#include "fixture.hpp"

namespace {
using brisenvolt::testing::TempDir;
namespace store = brisenvolt::store;

// A store holding n entries, written straight through one connection.
void fill_repos(const std::filesystem::path& cfg, int n) {
  // Display names count down from n while paths count up from 0, so ordering by name is the
  // reverse of ordering by path.
  auto db = store::open_store(cfg);
  for (int i = 0; i < n; ++i) {
    const auto path = "/work/project-" + std::to_string(i);
    (void)store::sql::run(
        *db, "INSERT INTO repos (id, path, display_name, kind) VALUES (?1, ?1, ?2, 'repo')",
        {path, "Project " + std::to_string(n - i)});
  }
}

void BM_OpenStore(benchmark::State& state) {
  TempDir dir;
  (void)store::open_store(dir.path());
  // DoNotOptimize keeps the opened store from being discarded as unused, so every open is really
  // done.
  for (auto _ : state) benchmark::DoNotOptimize(store::open_store(dir.path()));
}
BENCHMARK(BM_OpenStore);

void BM_LoadRepos(benchmark::State& state) {
  TempDir dir;
  // state.range(0) is the Arg value: 10, 1,000 or 10,000 entries.
  fill_repos(dir.path(), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(store::load_repos(dir.path()));
  // Items are entries loaded, so the report gives entries per second. For example, 500 iterations
  // over 1,000 entries is 500,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadRepos)->Arg(10)->Arg(1000)->Arg(10000);

void BM_LoadPreferences(benchmark::State& state) {
  TempDir dir;
  (void)store::save_preferences(dir.path(), store::default_preferences());
  for (auto _ : state) benchmark::DoNotOptimize(store::load_preferences(dir.path()));
}
BENCHMARK(BM_LoadPreferences);

void BM_LoadCustomThemes(benchmark::State& state) {
  TempDir dir;
  for (int i = 0; i < state.range(0); ++i) {
    store::Theme t{"theme-" + std::to_string(i), "T", {}};
    // Each theme gets 21 tokens in both its light and dark modes, which is 42 values. Arg(50)
    // therefore loads 2,100 values per call.
    for (int k = 0; k < 21; ++k) {
      t.modes.light["--token-" + std::to_string(k)] = "#ffffff";
      t.modes.dark["--token-" + std::to_string(k)] = "#000000";
    }
    (void)store::save_custom_theme(dir.path(), t);
  }
  for (auto _ : state) benchmark::DoNotOptimize(store::load_custom_themes(dir.path()));
}
BENCHMARK(BM_LoadCustomThemes)->Arg(1)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
