#!/usr/bin/env bash
# The settings search in Chromium, one search per keystroke over every text of the registry (French
# with the English fallback), beside fuse.js searching the same texts for the same keystrokes.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/fuse.js ] || { echo "settings-search bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "settings-search bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/settings-search/run.mjs "$@"
