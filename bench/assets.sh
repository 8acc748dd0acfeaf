#!/usr/bin/env bash
# Serving the largest embedded front-end file (lookup + Brotli decompression) beside a plain read
# of the same file from disk, in alternating rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
tree=$(bench_native_tree asset-bench)
embedded() { "$tree/bench/assets/asset-bench" embedded; }
plain() { "$tree/bench/assets/asset-bench" plain; }
bench_alternate "${BENCH_ROUNDS:-5}" embedded plain
bench_report "embedded asset vs plain read" ns
