#!/usr/bin/env bash
# The lock screen's key stretch: one 600,000-iteration PBKDF2 derivation in WebKitGTK beside
# Chromium, in ms, one derivation of each in turns. PBKDF2_RUNS sets the rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "pbkdf2 bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/pbkdf2/run.mjs
