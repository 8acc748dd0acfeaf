#!/usr/bin/env bash
# A 100 MiB put and get against the loopback S3 of the own-storage tests (s3rver behind the
# SigV4-checking front), through the native sender and through curl in the same run; the ratios
# native / curl of the two times are the figures.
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

native=$("$tree/bench/own-storage/own-storage-transfer-bench" "$port" GKBENCH "$secret" "$size" "$certificates/ca.pem")

head -c "$size" /dev/urandom > "$work/object"
hash=$(sha256sum "$work/object" | cut -d' ' -f1)
empty=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
curl_common=(-sS --fail --cacert "$certificates/ca.pem" --resolve "fetch.test:$port:127.0.0.1"
  --aws-sigv4 "aws:amz:us-east-1:s3" --user "GKBENCH:$secret" --noproxy '*')
url="https://fetch.test:$port/notes/curl/object"
put_seconds=$(curl "${curl_common[@]}" -H "x-amz-content-sha256: $hash" -T "$work/object" -o /dev/null -w '%{time_total}' "$url")
get_seconds=$(curl "${curl_common[@]}" -H "x-amz-content-sha256: $empty" -o "$work/back" -w '%{time_total}' "$url")
cmp -s "$work/object" "$work/back" || { echo "curl read back something else" >&2; exit 1; }
echo "$native"
echo "{\"client\":\"curl\",\"putSeconds\":$put_seconds,\"getSeconds\":$get_seconds}"
node -e '
const native = JSON.parse(process.argv[1]);
const [put, get] = process.argv.slice(2).map(Number);
console.log(JSON.stringify({ bench: "own-storage-100MiB", putRatio: +(native.putSeconds / put).toFixed(2),
  getRatio: +(native.getSeconds / get).toFixed(2) }));
' "$native" "$put_seconds" "$get_seconds"
