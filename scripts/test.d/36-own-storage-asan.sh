#!/usr/bin/env bash
# Own storage against its peers, servers and display once more, built with AddressSanitizer and
# UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec bash scripts/test.d/26-own-storage.sh build/asan
