#!/usr/bin/env bash
# Backup streaming through the IPC channel into the destination beside cp of the same bytes, under
# Xvfb with the test build. BACKUP_BENCH_MIB sets the size (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
test -x build/test/tessellarium || { echo "bench backup: build/test/tessellarium is missing (scripts/build-native test)" >&2; exit 1; }
node bench/backup/backup-bench.mjs
