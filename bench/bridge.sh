#!/usr/bin/env bash
# Local bridge: requests per second for a small request and a 1 MiB note, client to scripted front
# end and back, beside a plain Unix socket line exchange, in alternating rounds (goals: at least
# 0.6x the plain socket for small requests, 0.4x for 1 MiB notes); then the shipped client's save,
# process start included.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
build=$(bench_native_tree bridge_bench bridge_echo_host)
rounds=${BENCH_ROUNDS:-5}
samples=$("$build/src/bridge/bridge_bench" "$rounds")
while IFS= read -r name; do
  mapfile -t ours < <(awk -F'\t' -v name="$name" '$1 == name { print $2 }' <<<"$samples")
  mapfile -t peer < <(awk -F'\t' -v name="$name" '$1 == name { print $3 }' <<<"$samples")
  case $name in small*) goal=0.6 ;; *) goal=0.4 ;; esac
  bench_figure "bridge $name vs plain socket" requests/s "$(bench_median "${ours[@]}")" \
    "$(bench_median "${peer[@]}")" "$goal"
done < <(cut -f1 <<<"$samples" | awk '!seen[$0]++')

[ -f "$build/zq.mjs" ] || exit 0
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
