#!/usr/bin/env bash
# The local sync service: its own tests through supabase-js, then the front end's client tests,
# each against a fresh service with its own throw-away database.
set -euo pipefail
cd "$(dirname "$0")/../.."
(cd services/sync-service && npx tsc -p tsconfig.json)
status=0
scripts/sync-service -- bash -c 'cd services/sync-service && node --test --test-concurrency=1 dist/' || status=1
SYNC_SERVICE_TESTS_REQUIRED=1 scripts/sync-service -- bash -c 'cd web && npx vitest run --config tests/service/vitest.config.ts' || status=1
exit $status
