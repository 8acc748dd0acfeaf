# The shell side of bench/lib/figure.mjs, sourced by the shell benches: alternating rounds of ours
# and its peer, medians, and the `BENCH-FIGURE {json}` line scripts/bench-all gathers.

BENCH_LEAST_ROUNDS=5

# Milliseconds taken by a command (its output discarded).
bench_time_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.3f\n", ns / 1e6 }'
}

# bench_alternate ROUNDS OURS PEER: runs the commands OURS and PEER (each prints one sample) in
# turns, the first swapping every round, and leaves the samples in BENCH_OURS and BENCH_PEER.
bench_alternate() {
  local rounds=$1 ours=$2 peer=$3 round
  if [ "$rounds" -lt "$BENCH_LEAST_ROUNDS" ]; then
    echo "bench: a figure takes at least $BENCH_LEAST_ROUNDS rounds of each side, not $rounds" >&2
    return 1
  fi
  BENCH_OURS=() BENCH_PEER=()
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
      BENCH_OURS+=("$($ours)") || return 1
      BENCH_PEER+=("$($peer)") || return 1
    else
      BENCH_PEER+=("$($peer)") || return 1
      BENCH_OURS+=("$($ours)") || return 1
    fi
  done
}

# The median of the numbers given as arguments.
bench_median() {
  [ $# -gt 0 ] || { echo "bench: median of no samples" >&2; return 1; }
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_figure NAME UNIT OURS PEER [GOAL [LIMIT]]: prints the figure line of two medians through
# figure.mjs, so that both sides round and rate the same way.
bench_figure() {
  node --input-type=module -e '
    const [figure, unit, ours, peer, goal, limit] = process.argv.slice(1);
    const { figureLine } = await import(process.env.BENCH_FIGURE_MODULE);
    console.log(figureLine({ figure, unit, ours: Number(ours), peer: Number(peer),
      goal: goal && goal !== "null" ? Number(goal) : null, limit: limit ? Number(limit) : undefined }));
  ' "$@"
}

# bench_report NAME UNIT [GOAL [LIMIT]]: the figure of the medians of BENCH_OURS and BENCH_PEER.
bench_report() {
  local name=$1 unit=$2
  shift 2
  bench_figure "$name" "$unit" "$(bench_median "${BENCH_OURS[@]}")" "$(bench_median "${BENCH_PEER[@]}")" "$@"
}

BENCH_FIGURE_MODULE="file://$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/figure.mjs"
export BENCH_FIGURE_MODULE

# The native tree every native bench uses: build/bench (release optimisation with the test build's
# reach, built by `make bench` or scripts/build-native bench). Builds the named targets in it.
bench_native_tree() {
  local tree=build/bench
  if [ ! -f "$tree/build.ninja" ]; then
    echo "bench: $tree is not built (make bench, or scripts/build-native bench)" >&2
    return 1
  fi
  if [ $# -gt 0 ]; then
    cmake --build "$tree" ${TESSELLARIUM_BUILD_JOBS:+-j "$TESSELLARIUM_BUILD_JOBS"} --target "$@" >/dev/null || return 1
  fi
  echo "$tree"
}
