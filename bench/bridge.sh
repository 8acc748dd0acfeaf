#!/usr/bin/env bash
# Local bridge: requests per second and median latency for a small request and a 1 MiB note,
# client to scripted front end and back, beside a plain Unix socket line exchange; then the
# shipped client's save, process start included.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
"$build/src/bridge/bridge_bench"

root=$(mktemp -d)
trap 'kill "$host" 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -m 700 "$root/run"
export XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run"
coproc HOST { "$build/src/bridge/bridge_echo_host"; }
host=$HOST_PID
read -r ready <&"${HOST[0]}"
printf '# Note\n\nsome text\n' > "$root/note.md"
runs=20
start=$(date +%s%N)
for _ in $(seq "$runs"); do node "$build/zq.mjs" save "$root/note.md" > /dev/null; done
end=$(date +%s%N)
awk -v total="$((end - start))" -v runs="$runs" \
  'BEGIN { printf "zq.mjs save (node start included)  %.1f ms per save over %d runs\n", total / runs / 1e6, runs }'
exec {HOST[1]}>&-
wait "$host" || true
