#!/usr/bin/env bash
# One step of the graph window's force layout in Chromium at 2,000 nodes and 4,000 edges, beside a
# d3-force tick (many-body, link and centre forces) over the same graph; goal: within 2x.
# BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/d3-force ] || { echo "graph-layout bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "graph-layout bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/graph-layout/run.mjs
