#!/usr/bin/env bash
# The PDF editor's Build merging two 500-page PDFs in Node beside `qpdf --empty --pages a.pdf b.pdf --`
# (goal: within 5x). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/pdf-lib ] || { echo "pdf-build bench: run npm ci in web/ first" >&2; exit 1; }
command -v qpdf >/dev/null || { echo "pdf-build bench: install qpdf" >&2; exit 1; }
exec node bench/pdf-build/run.mjs
