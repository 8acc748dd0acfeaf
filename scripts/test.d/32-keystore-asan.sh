#!/usr/bin/env bash
# The key store's Secret Service and TPM cases once more, built with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/test.d/22-keystore.sh build/asan
