#!/usr/bin/env bash
# The spreadsheet import beside a plain peer: our converter reading a 200,000-cell .xlsx beside
# ExcelJS 4 loading the same file, in Chromium (goal: within 2x its time). BENCH_ROUNDS sets the
# rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/exceljs ] || { echo "xlsx-read bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "xlsx-read bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/xlsx-read/run.mjs
