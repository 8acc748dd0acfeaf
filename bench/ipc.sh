#!/usr/bin/env bash
# IPC round trips of the program beside a fetch of a static asset, under Xvfb, in alternating
# rounds; the program is the bench tree's (release optimisation with the test build's automation).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
tree=$(bench_native_tree)
IPC_BENCH_BINARY=$PWD/$tree/tessellarium node bench/ipc/ipc-bench.mjs
