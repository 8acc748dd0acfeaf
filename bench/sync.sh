#!/usr/bin/env bash
# Pull throughput from the local sync service (rows per second), beside a direct database read, in
# alternating rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd services/sync-service && npx tsc -p tsconfig.json)
scripts/sync-service -- node bench/sync/pull.mjs
