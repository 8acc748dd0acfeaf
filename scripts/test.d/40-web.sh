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
# One browser per test file: as many files at a time as the CPUs this run may use (a container's
# quota as well as its affinity), less one for the servers, so a small machine is not swamped.
cpus=$(nproc)
if read -r quota period < /sys/fs/cgroup/cpu.max 2>/dev/null && [ "$quota" != max ]; then
  allowed=$(( (quota + period - 1) / period ))
  if [ "$allowed" -lt "$cpus" ]; then cpus=$allowed; fi
fi
echo "web: browser tests (Chromium, production build), $(( cpus > 1 ? cpus - 1 : 1 )) at a time"
node --test --test-concurrency=$(( cpus > 1 ? cpus - 1 : 1 )) tests/browser/
