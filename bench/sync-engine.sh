#!/usr/bin/env bash
# The sync engine against the local sync service: one pass pushing 10,000 notes of about 2 KB from
# one device, one pass pulling them on a second device of the account, each beside supabase-js
# sending the same requests with the same sealed rows bare (goal: within 3x of its time).
# BENCH_ROUNDS sets the rounds a side (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "sync-engine bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "sync-engine bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
scripts/sync-service -- node bench/sync-engine/run.mjs
