#!/usr/bin/env bash
# Builds everything and runs every test: the page's unit tests, the libraries' unit tests under
# ASan/UBSan, then the program's own tests and the end-to-end suites on a normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build-page.sh

# Two workers: Vitest gives each worker a fixed 60 s to start, which a machine whose cores are
# all busy does not meet when it starts one per core at once.
if [[ -f apps/desktop/ui/package.json ]]; then
  (cd apps/desktop/ui && npm test --silent -- --maxWorkers=2)
fi

jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# The program's own runs may have set up this folder without the tests and benchmarks.
cmake --preset dev -DBRISENVOLT_BUILD_TESTS=ON -DBRISENVOLT_BUILD_BENCH=ON >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" -L 'desktop|browser|app'
