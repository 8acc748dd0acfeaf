#!/usr/bin/env bash
# The vCard reader in Node: an address book of 20,000 cards read into contacts beside the npm
# package vcf parsing it (goal: within 2x). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/vcf ] || { echo "vcard bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/vcard/run.mjs
