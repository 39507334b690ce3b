#!/usr/bin/env bash
# Key delay in the real window; see key_delay.mjs for its settings. Uses the desktop test
# packages (webdriverio) and never downloads a browser or a driver.
# Usage: run.sh [path to brisenvolt-desktop]
set -euo pipefail
if [[ $# -gt 0 && -x "$1" ]]; then
  BRISENVOLT_DESKTOP="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  export BRISENVOLT_DESKTOP
fi
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb WebKitWebDriver xdotool; do
  command -v "$tool" >/dev/null || { echo "the key-delay benchmark needs $tool" >&2; exit 1; }
done
if [[ ! -d "$here/../../tests/e2e/desktop/node_modules/webdriverio" ]]; then
  (cd "$here/../../tests/e2e/desktop" && npm ci --no-audit --no-fund)
fi
exec node "$here/key_delay.mjs"
