#!/usr/bin/env bash
# The Notes-only zip in Node: 10,000 notes written by the app's exporter into a zip on disk, beside
# `zip -0 -r` storing the same tree (goal: within 2x). BENCH_ROUNDS sets the rounds a side (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/vite ] || { echo "notes zip bench: run npm ci in web/ first" >&2; exit 1; }
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "notes zip bench: zip and unzip are missing (scripts/install-deps)" >&2; exit 1; }
exec node bench/notesZip/run.mjs
