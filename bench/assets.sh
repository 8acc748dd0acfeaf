#!/usr/bin/env bash
# Serving the largest embedded front-end file (lookup + Brotli decompression) beside a plain read
# of the same file from disk, as a ratio. Uses the release tree when it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
for tree in build/release build/test; do
  if [ -f "$tree/build.ninja" ]; then
    cmake --build "$tree" --target asset-bench >/dev/null
    exec "$tree/bench/assets/asset-bench" "$@"
  fi
done
echo "assets bench: no native build tree; run scripts/build-native release first" >&2
exit 1
