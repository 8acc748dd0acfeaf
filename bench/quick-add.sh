#!/usr/bin/env bash
# Quick add in Node: 10,000 generated lines (English, German, French and Japanese) read by
# parseQuickAdd beside chrono-node parsing the English ones; the figure is the 99th percentile of the
# time per line (goal: within 2x of chrono-node's). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/chrono-node ] || { echo "quick-add bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/quick-add/run.mjs
