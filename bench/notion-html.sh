#!/usr/bin/env bash
# Our Notion import converting the pages of a 1,000-page Notion HTML export to Markdown beside
# Turndown 7 converting the same pages, both in Chromium (goal: within 2x Turndown's time).
# BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/turndown ] || { echo "notion-html bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "notion-html bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/notion-html/run.mjs
