#!/usr/bin/env bash
# A browser's password CSV of 100,000 rows read by our CSV reader beside Papa Parse 5 in Node (goal:
# within 2x its time). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/papaparse ] || { echo "password-csv bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/password-csv/run.mjs
