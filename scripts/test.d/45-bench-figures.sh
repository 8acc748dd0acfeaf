#!/usr/bin/env bash
# The benches' shared figure helper and the summary scripts/bench-all prints from it.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test bench/lib/
