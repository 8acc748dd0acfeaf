#!/usr/bin/env bash
# Our document import reading a 100-page Word file beside mammoth converting it to HTML, both in
# Chromium on the same bytes (goal: within 2x mammoth's time). BENCH_ROUNDS sets the rounds a side
# (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/mammoth ] || { echo "docx-read bench: run npm ci in web/ first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "docx-read bench: python3 is missing" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "docx-read bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/docx-read/run.mjs
