#!/usr/bin/env bash
# Web clipping in Chromium: clipHtml on a 2 MB article page beside Readability alone plus Turndown
# alone on the same page (goal: within 1.5x of their sum). BENCH_ROUNDS sets the rounds a side
# (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/@mozilla/readability ] && [ -d web/node_modules/turndown ] || { echo "clip bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "clip bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/clip/run.mjs
