#!/usr/bin/env bash
# The local sync service: its own tests through supabase-js, then the front end's client tests,
# each against a fresh service with its own throw-away database; then a check that a signal stops
# the service and its cluster and removes their folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
(cd services/sync-service && npx tsc -p tsconfig.json)
status=0
scripts/sync-service -- bash -c 'cd services/sync-service && node --test --test-concurrency=1 dist/' || status=1
SYNC_SERVICE_TESTS_REQUIRED=1 scripts/sync-service -- bash -c 'cd web && npx vitest run --config tests/service/vitest.config.ts' || status=1
# The front end in Chromium against the service, each file with a service of its own.
scripts/service-tests $(cd web && ls tests/browser-service/*.test.mjs) || status=1

out="$(mktemp)"
err="$(mktemp)"
scripts/sync-service >"$out" 2>"$err" &
pid=$!
for _ in $(seq 1 150); do grep -q 'cluster in' "$err" && break; sleep 0.1; done
url="$(sed -n 's/^SYNC_SERVICE_URL=//p' "$out")"
work="$(sed -n 's/.*cluster in \(.*\); press.*/\1/p' "$err")"
lifecycle=ok
if [ -z "$url" ] || [ ! -d "$work" ]; then lifecycle="did not start"; fi
node -e 'fetch(process.argv[1] + "/rest/v1/").then(() => process.exit(0), () => process.exit(1))' "$url" || lifecycle="not answering"
kill -TERM "$pid"
wait "$pid" || true
if [ -n "$work" ]; then
  if [ -d "$work" ]; then lifecycle="left $work behind"; fi
  if pgrep -f -- "$work/data" >/dev/null; then lifecycle="left the cluster running"; fi
fi
if node -e 'fetch(process.argv[1] + "/rest/v1/").then(() => process.exit(0), () => process.exit(1))' "$url"; then lifecycle="left the service running"; fi
rm -f "$out" "$err"
if [ "$lifecycle" = ok ]; then
  echo "sync-service lifecycle: started, answered, stopped on a signal, cleaned up"
else
  echo "sync-service lifecycle: $lifecycle" >&2
  status=1
fi
exit $status
