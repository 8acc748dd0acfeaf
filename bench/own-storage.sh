#!/usr/bin/env bash
# SigV4 signing throughput: the native signer beside aws4 in Node, same request, alternating rounds
# of about a second each.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
tree=$(bench_native_tree own-storage-signing-bench)
rate() { node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).requestsPerSecond)'; }
native() { "$tree/bench/own-storage/own-storage-signing-bench" | rate; }
aws4() { node bench/own-storage/aws4-signing.mjs | rate; }
bench_alternate "${BENCH_ROUNDS:-5}" native aws4
bench_report "sigv4 signing vs aws4" requests/s
