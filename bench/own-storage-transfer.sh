#!/usr/bin/env bash
# A 100 MiB put and get against the loopback S3 of the own-storage tests (s3rver behind the
# SigV4-checking front), through the native sender and through curl in the same run; the ratios
# native / curl of the median times are the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
# Loopback servers are reachable in test builds only, and the Debug test tree would measure the
# compiler's unoptimised code: the bench gets a test build optimised as the release is, in a tree
# of its own where only the bench and the test certificates are built.
tree=build/bench-loopback
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$tree/build.ninja" ]; then
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLARIUM_TEST_BUILD=ON \
    -DTESSELLARIUM_SANITIZE=OFF >/dev/null
fi
cmake --build "$tree" ${TESSELLARIUM_BUILD_JOBS:+-j "$TESSELLARIUM_BUILD_JOBS"} \
  --target own-storage-transfer-bench clip_fetch_test_certificates >/dev/null
certificates="$PWD/$tree/src/clip_fetch/test-certificates"
size=$((100 * 1024 * 1024))
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
secret=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
(cd tools/own-storage-peers && exec node --openssl-legacy-provider s3-front.mjs "$certificates/server.pem" \
  "$certificates/server.key" "$work/s3" GKBENCH "$secret" notes) > "$work/s3.out" 2>&1 &
server=$!
for _ in $(seq 1 300); do grep -q '^ready' "$work/s3.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^ready //p' "$work/s3.out")
[ -n "$port" ] || { cat "$work/s3.out" >&2; exit 1; }

head -c "$size" /dev/urandom > "$work/object"
hash=$(sha256sum "$work/object" | cut -d' ' -f1)
empty=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
curl_common=(-sS --fail --cacert "$certificates/ca.pem" --resolve "fetch.test:$port:127.0.0.1"
  --aws-sigv4 "aws:amz:us-east-1:s3" --user "GKBENCH:$secret" --noproxy '*')
url="https://fetch.test:$port/notes/curl/object"

# The two clients take turns, so a busy moment of a shared machine or the first writes of a fresh
# server do not fall on one of them only; the medians of the rounds are compared.
rounds=${OWN_STORAGE_BENCH_ROUNDS:-3}
results=()
for _ in $(seq 1 "$rounds"); do
  results+=("$("$tree/bench/own-storage/own-storage-transfer-bench" "$port" GKBENCH "$secret" "$size" \
    "$certificates/ca.pem")")
  put_seconds=$(curl "${curl_common[@]}" -H "x-amz-content-sha256: $hash" -T "$work/object" -o /dev/null -w '%{time_total}' "$url")
  get_seconds=$(curl "${curl_common[@]}" -H "x-amz-content-sha256: $empty" -o "$work/back" -w '%{time_total}' "$url")
  cmp -s "$work/object" "$work/back" || { echo "curl read back something else" >&2; exit 1; }
  rm -f "$work/back"
  results+=("{\"client\":\"curl\",\"putSeconds\":$put_seconds,\"getSeconds\":$get_seconds}")
done
printf '%s\n' "${results[@]}"
node -e '
const runs = process.argv.slice(1).map(JSON.parse);
const median = (values) => { const sorted = [...values].sort((a, b) => a - b); return sorted[sorted.length >> 1]; };
const of = (client, key) => median(runs.filter((run) => run.client === client).map((run) => run[key]));
console.log(JSON.stringify({ bench: "own-storage-100MiB", rounds: runs.length / 2,
  nativePutSeconds: of("native", "putSeconds"), curlPutSeconds: of("curl", "putSeconds"),
  nativeGetSeconds: of("native", "getSeconds"), curlGetSeconds: of("curl", "getSeconds"),
  putRatio: +(of("native", "putSeconds") / of("curl", "putSeconds")).toFixed(2),
  getRatio: +(of("native", "getSeconds") / of("curl", "getSeconds")).toFixed(2) }));
' "${results[@]}"
