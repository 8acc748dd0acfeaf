#!/usr/bin/env bash
# The checkbox effects' frame cost in Chromium at a pixel ratio of 2: the five heaviest effects
# beside canvas-confetti's default burst in the same page.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/canvas-confetti ] || { echo "checkbox-effects bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "checkbox-effects bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/checkbox-effects/run.mjs "$@"
