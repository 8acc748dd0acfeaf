#!/usr/bin/env bash
# The native unit tests of the test build (no display needed).
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --test-dir build/test --output-on-failure -j4
