#!/usr/bin/env bash
# Translation units in Node: segment and join of a 1 MB note (the CommonMark examples, repeated)
# beside markdown-it parsing the same note (goal: within 3x). BENCH_ROUNDS sets the rounds a side
# (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/markdown-it ] || { echo "translation-units bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/translation-units/run.mjs
