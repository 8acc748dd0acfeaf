#!/usr/bin/env bash
# Backup streaming through the IPC channel into the destination beside cp of the same bytes, and
# beside cp followed by openssl's SHA-256 of the copy, under Xvfb, in alternating rounds. The
# program is the bench tree's (release optimisation with the test build's automation).
# BACKUP_BENCH_MIB sets the size (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
tree=$(bench_native_tree)
export BACKUP_BENCH_BINARY=$tree/tessellarium
node bench/backup/backup-bench.mjs
