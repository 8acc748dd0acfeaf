#!/usr/bin/env bash
# The Word archive in Node: 500 prepared note documents converted to Word files and zipped by the
# app's own writer, beside pandoc converting the same HTML files to Word (goal: within 3x).
# BENCH_ROUNDS sets the rounds a side (default 5, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/docx ] || { echo "word export bench: run npm ci in web/ first" >&2; exit 1; }
command -v pandoc >/dev/null || { echo "word export bench: pandoc is missing (scripts/install-deps)" >&2; exit 1; }
exec node bench/wordExport/run.mjs
