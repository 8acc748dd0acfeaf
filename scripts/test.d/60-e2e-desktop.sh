#!/usr/bin/env bash
# The desktop program end to end: the test build under Xvfb, driven through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."
test -x build/test/tessellarium || { echo "e2e: build/test/tessellarium is missing (scripts/build-native test)" >&2; exit 1; }
node --test --test-concurrency=1 tests/e2e/
