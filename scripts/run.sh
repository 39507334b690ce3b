#!/usr/bin/env bash
# Builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-page.sh
# A build folder made here leaves out the tests and benchmarks, whose packages only the tests
# install; one that the tests set up keeps them.
if [[ -f build/dev/CMakeCache.txt ]]; then
  cmake --preset dev >/dev/null
else
  cmake --preset dev -DBRISENVOLT_BUILD_TESTS=OFF -DBRISENVOLT_BUILD_BENCH=OFF >/dev/null
fi
cmake --build --preset dev -j "$(nproc)" --target brisenvolt-desktop
exec build/dev/apps/desktop/host/brisenvolt-desktop
