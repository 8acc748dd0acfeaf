#!/usr/bin/env bash
# The front end: typecheck, lint, unit tests, then the browser tests against the production build.
set -euo pipefail
cd "$(dirname "$0")/../../web"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
echo "web: typecheck"
npm run --silent typecheck
echo "web: lint"
npm run --silent lint
echo "web: unit tests"
npm run --silent test:unit
if [ ! -f dist/index.html ]; then
  echo "web: building dist for the browser tests"
  npm run --silent build
fi
# One browser per test file, as many at a time as the machine can carry.
jobs=$(../scripts/test-jobs)
echo "web: browser tests (Chromium, production build), $jobs at a time"
node --test --test-concurrency="$jobs" tests/browser/
