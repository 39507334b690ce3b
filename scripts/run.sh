#!/usr/bin/env bash
# Builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-page.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target brisenvolt-desktop
exec build/dev/apps/desktop/host/brisenvolt-desktop
