#!/usr/bin/env bash
# IPC round trips of the test build beside a fetch of a static asset, under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
test -x build/test/tessellarium || { echo "bench ipc: build/test/tessellarium is missing (scripts/build-native test)" >&2; exit 1; }
node bench/ipc/ipc-bench.mjs
