#!/usr/bin/env bash
# The local database in Chromium with real IndexedDB: creating 10,000 and 50,000 sealed notes of
# about 2 KB, cold and warm listing of every title after a reload beside a bare IndexedDB read of
# the same rows, and the sweep's re-seal rate after a key rotation.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "db bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "db bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/db/run.mjs "$@"
