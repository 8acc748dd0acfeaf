#!/usr/bin/env bash
# The wellness statistics in Chromium over three years of daily entries with 60 series (context,
# overview and both comparison lags) beside simple-statistics computing the same means, medians
# and correlations over the same arrays; goal: within 3x. BENCH_ROUNDS sets the rounds a side
# (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/simple-statistics ] || { echo "wellness bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "wellness bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/wellness/run.mjs
