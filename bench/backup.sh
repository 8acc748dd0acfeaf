#!/usr/bin/env bash
# Backup streaming through the IPC channel into the destination beside cp of the same bytes, under
# Xvfb. The program is the bench build (release optimisation with the test build's automation;
# scripts/build-native bench) when there is one, else the test build. BACKUP_BENCH_MIB sets the
# size (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/bench/tessellarium ]; then
  export BACKUP_BENCH_BINARY=build/bench/tessellarium
elif [ -x build/test/tessellarium ]; then
  export BACKUP_BENCH_BINARY=build/test/tessellarium
else
  echo "bench backup: neither build/bench nor build/test is built (scripts/build-native bench)" >&2
  exit 1
fi
node bench/backup/backup-bench.mjs
