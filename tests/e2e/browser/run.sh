#!/usr/bin/env bash
# Browser tests against the dev server: installs the test packages (never a browser) and runs them.
# Usage: run.sh [path to brisenvolt-devserver] [playwright args...]
set -euo pipefail
cd "$(dirname "$0")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
# Playwright keeps its compiled test files here instead of in the temporary folder.
export PWTEST_CACHE_DIR="$PWD/node_modules/.cache/playwright"
if [[ $# -gt 0 && -x "$1" ]]; then
  BRISENVOLT_DEVSERVER="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  export BRISENVOLT_DEVSERVER
  shift
fi
if [[ ! -d node_modules/@playwright/test ]]; then
  npm ci --no-audit --no-fund
fi
exec npx playwright test "$@"
