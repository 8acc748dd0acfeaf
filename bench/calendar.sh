#!/usr/bin/env bash
# The calendar in Node: expanding 5,000 repeating items over a month and a year, years after their
# starts, beside rrule's between (goal: at most its time), and reading a calendar file of 49,991
# events in three zones (the reader's cap of 50,000 entries) beside ical.js parsing it (goal: within 2x, as ours also converts each event).
# BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/rrule ] && [ -d web/node_modules/ical.js ] || { echo "calendar bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/calendar/run.mjs
