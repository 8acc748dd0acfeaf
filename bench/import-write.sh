#!/usr/bin/env bash
# The import's write in Chromium with real IndexedDB: 20,000 notes and 2,000 pictures written by
# the import writer (matching, rows, one sealed transaction) beside a bare Dexie bulkPut of the
# same rows and pictures, in alternating rounds on an emptied database.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "import-write bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "import-write bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/import-write/run.mjs "$@"
