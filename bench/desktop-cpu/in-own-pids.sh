#!/usr/bin/env bash
# Starts the program in its own process-id namespace with BENCH_AGENTS fake generating agents beside
# it, so that its agent scan sees those agents and nothing else running on the machine.
# WebKitWebDriver launches this script in place of the program; BENCH_PROGRAM is the real one.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec unshare --pid --fork --kill-child=SIGTERM --mount-proc \
  bash -c 'for ((i = 0; i < BENCH_AGENTS; i++)); do
             node "$0/spin.mjs" @anthropic-ai/claude-code &
           done
           exec "$BENCH_PROGRAM" "$@"' "$here" "$@"
