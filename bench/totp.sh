#!/usr/bin/env bash
# One-time codes per second in Node beside the otpauth package computing the same codes (goal: at
# least half its rate). BENCH_ROUNDS sets the rounds a side (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/otpauth ] || { echo "totp bench: run npm ci in web/ first" >&2; exit 1; }
exec node bench/totp/run.mjs
