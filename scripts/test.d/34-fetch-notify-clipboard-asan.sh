#!/usr/bin/env bash
# The notification and clipboard tests with a bus or a display, once more under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TESSELLARIUM_NATIVE_TREE=build/asan exec bash scripts/test.d/24-fetch-notify-clipboard.sh
