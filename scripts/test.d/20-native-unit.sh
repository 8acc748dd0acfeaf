#!/usr/bin/env bash
# The native unit tests of the test build (no display needed), and the shipped build's own checks
# that it carries no inspector and takes no loopback sync origin.
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --test-dir build/test --output-on-failure -j4
ctest --test-dir build/release --output-on-failure --no-tests=error -R 'DeveloperTools\.|AppConfig\.SyncOrigin'
