#!/usr/bin/env bash
# The item list's search index in Chromium over 10,000 and 50,000 synthetic items, in its worker
# beside the same index run in the page: the sliced build (longest main-thread slice, page stall,
# total) beside the one-block build, and query latency p50/p95 of the index beside a scan of the
# folded copies for the same queries.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "notes-list bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "notes-list bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/notes-list/run.mjs "$@"
