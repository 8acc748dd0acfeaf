#!/usr/bin/env bash
# 10,000 contacts exported as vCard in Node beside python3-vobject serialising the same cards (goal:
# no slower). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/vite ] || { echo "vcard bench: run npm ci in web/ first" >&2; exit 1; }
/usr/bin/python3 -c 'import vobject' 2>/dev/null || { echo "vcard bench: install python3-vobject" >&2; exit 1; }
exec node bench/vcard/run.mjs
