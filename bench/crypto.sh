#!/usr/bin/env bash
# Seal and open throughput of the crypto core in Node beside OpenSSL and in Chromium beside libsodium,
# and 8 MiB chunks sealed across helper threads beside one thread.
# BENCH_SECONDS sets the time of each sample (default 0.5), BENCH_ROUNDS the rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "crypto bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "crypto bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/crypto/run.mjs
