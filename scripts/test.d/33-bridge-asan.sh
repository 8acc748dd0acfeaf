#!/usr/bin/env bash
# The bridge and installer tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --test-dir build/asan --output-on-failure -R '^(Bridge|Cli)'
