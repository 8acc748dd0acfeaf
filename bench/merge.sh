#!/usr/bin/env bash
# The line-wise body merge in Node and in Chromium, beside the two bare line diffs it runs on
# (goal: within 1.5x of their time) and beside node-diff3 on the same inputs. BENCH_ROUNDS sets
# the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/diff ] && [ -d web/node_modules/node-diff3 ] || { echo "merge bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "merge bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/merge/run.mjs
