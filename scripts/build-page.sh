#!/usr/bin/env bash
# Builds the page into apps/desktop/ui/dist, which the C++ build compiles into the program.
set -euo pipefail
cd "$(dirname "$0")/../apps/desktop/ui"
if [[ -f package.json ]]; then
  npm run build --silent
fi
