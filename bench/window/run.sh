#!/usr/bin/env bash
# Runs one of the real-window benchmarks: key_delay (the default), memory or changes; see each
# script's header for its settings. The idle CPU benchmark is ../desktop-cpu/cpu.mjs. Uses the
# desktop test packages (webdriverio) and never downloads a browser or a driver.
# Usage: run.sh [key_delay|memory|changes] [path to brisenvolt-desktop]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script=key_delay
if [[ $# -gt 0 && -f "$here/$1.mjs" ]]; then
  script="$1"
  shift
fi
if [[ $# -gt 0 && -x "$1" ]]; then
  BRISENVOLT_DESKTOP="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  export BRISENVOLT_DESKTOP
fi
for tool in Xvfb WebKitWebDriver xdotool; do
  command -v "$tool" >/dev/null || { echo "the window benchmarks need $tool" >&2; exit 1; }
done
if [[ ! -d "$here/../../tests/e2e/desktop/node_modules/webdriverio" ]]; then
  (cd "$here/../../tests/e2e/desktop" && npm ci --no-audit --no-fund)
fi
exec node "$here/$script.mjs"
