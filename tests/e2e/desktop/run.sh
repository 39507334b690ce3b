#!/usr/bin/env bash
# Desktop tests: the real program under its own Xvfb, driven through WebKitWebDriver. Installs the
# test packages (never a browser or a driver) and runs them.
# Usage: run.sh [path to brisenvolt-desktop] [node --test arguments, e.g. one spec file]
set -euo pipefail
if [[ $# -gt 0 && -x "$1" ]]; then
  BRISENVOLT_DESKTOP="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  export BRISENVOLT_DESKTOP
  shift
fi
cd "$(dirname "$0")"
for tool in Xvfb WebKitWebDriver xdotool; do
  command -v "$tool" >/dev/null || { echo "the desktop tests need $tool" >&2; exit 1; }
done
if [[ ! -d node_modules/webdriverio ]]; then
  npm ci --no-audit --no-fund
fi
if [[ $# -eq 0 ]]; then set -- specs/; fi
# A test that hangs fails on its own, naming itself, long before the suite's limit.
exec node --test --test-concurrency=1 --test-timeout=600000 "$@"
