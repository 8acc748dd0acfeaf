#!/usr/bin/env bash
# The document scanner's warp and clean-up of a 12-megapixel photo in its worker in Chromium, beside
# ImageMagick's -distort Perspective and -normalize on the same photo and corners (goal: within 3x).
# BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/vite ] || { echo "scanner bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "scanner bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
[ -x /usr/bin/convert-im6.q16 ] || { echo "scanner bench: install imagemagick" >&2; exit 1; }
exec node bench/scanner/run.mjs
