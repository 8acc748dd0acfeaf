#!/usr/bin/env bash
# A 100 MiB put and get against the loopback S3 of the own-storage tests (s3rver behind the
# SigV4-checking front), through the native sender and through curl in alternating rounds; the
# figures are the median times of each, put and get.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
# Loopback servers are reachable in test builds only: the bench tree is one, optimised as the
# release is.
tree=$(bench_native_tree own-storage-transfer-bench clip_fetch_test_certificates)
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
rounds=${BENCH_ROUNDS:-5}
native_put=() native_get=() curl_put=() curl_get=()
native() {
  local result
  result=$("$tree/bench/own-storage/own-storage-transfer-bench" "$port" GKBENCH "$secret" "$size" "$certificates/ca.pem")
  native_put+=("$(node -e 'console.log(JSON.parse(process.argv[1]).putSeconds)' "$result")")
  native_get+=("$(node -e 'console.log(JSON.parse(process.argv[1]).getSeconds)' "$result")")
}
with_curl() {
  curl_put+=("$(curl "${curl_common[@]}" -H "x-amz-content-sha256: $hash" -T "$work/object" -o /dev/null -w '%{time_total}' "$url")")
  curl_get+=("$(curl "${curl_common[@]}" -H "x-amz-content-sha256: $empty" -o "$work/back" -w '%{time_total}' "$url")")
  cmp -s "$work/object" "$work/back" || { echo "curl read back something else" >&2; exit 1; }
  rm -f "$work/back"
}
for ((round = 0; round < rounds; round++)); do
  if ((round % 2 == 0)); then native; with_curl; else with_curl; native; fi
done
bench_figure "100 MiB put vs curl" s "$(bench_median "${native_put[@]}")" "$(bench_median "${curl_put[@]}")"
bench_figure "100 MiB get vs curl" s "$(bench_median "${native_get[@]}")" "$(bench_median "${curl_get[@]}")"
