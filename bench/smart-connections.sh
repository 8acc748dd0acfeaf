#!/usr/bin/env bash
# The smart-connections index build and duplicate scan in Chromium over 10,000 notes with a random
# model of the published size (200,000 × 256), each beside a plain Float32Array loop over the same
# vectors; goal: within 2x. BENCH_ROUNDS sets the rounds a side (default 5, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/vite ] || { echo "smart-connections bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "smart-connections bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/smart-connections/run.mjs
