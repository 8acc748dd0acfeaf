#!/usr/bin/env bash
# SigV4 signing throughput: the native signer beside aws4 in Node, same request, same run; the
# ratio native / aws4 is the figure.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=""
for candidate in build/release build/test; do
  if [ -f "$candidate/build.ninja" ]; then tree=$candidate; break; fi
done
if [ -z "$tree" ]; then
  echo "own-storage bench: no native build tree; run scripts/build-native release first" >&2
  exit 1
fi
cmake --build "$tree" --target own-storage-signing-bench >/dev/null
native=$("$tree/bench/own-storage/own-storage-signing-bench")
peer=$(node bench/own-storage/aws4-signing.mjs)
echo "$native"
echo "$peer"
node -e '
const [a, b] = process.argv.slice(1).map(JSON.parse);
console.log(JSON.stringify({ bench: "sigv4-signing", nativePerSecond: a.requestsPerSecond,
  aws4PerSecond: b.requestsPerSecond, ratio: +(a.requestsPerSecond / b.requestsPerSecond).toFixed(2) }));
' "$native" "$peer"
