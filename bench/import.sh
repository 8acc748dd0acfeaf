#!/usr/bin/env bash
# The import readers beside plain peers: our zip reader listing 200,000 entries beside zipinfo -1
# (goal: within 3x its time) and the rich HTML conversion beside Turndown 7 on 5 MB of HTML in
# Chromium (goal: within 2x). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/turndown ] || { echo "import bench: run npm ci in web/ first" >&2; exit 1; }
command -v zipinfo >/dev/null || { echo "import bench: zipinfo is missing (apt-get install unzip)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "import bench: python3 is missing" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "import bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/import/run.mjs
