#!/usr/bin/env bash
# Cold boot of the production front end in Chromium, beside a blank page served the same way,
# in alternating rounds, and the gzip size of the entry chunk against its 250 KB budget.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f web/dist/index.html ] || (cd web && npm run --silent build)
node bench/web-boot/measure.mjs "${WEB_BOOT_RUNS:-7}"
