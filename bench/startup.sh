#!/usr/bin/env bash
# Start-up: the time from spawning the release program under Xvfb until its window first shows and
# until its first screen's content is painted, beside the floor, a minimal WebKitGTK window showing
# a static page (bench/startup/peer.c), in turns within one run; medians and their ratio. Goal:
# first content within 1.5x of the floor. BENCH_RUNS sets the runs of each (default 5);
# BENCH_BINARY another build of the program (the release build by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
binary=${BENCH_BINARY:-build/release/tessellarium}
runs=${BENCH_RUNS:-5}
[ -x "$binary" ] || { echo "startup bench: $binary is missing (scripts/build-native release)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "startup bench: Xvfb is missing" >&2; exit 1; }
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
gcc -O2 -o "$work/peer" bench/startup/peer.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
gcc -O2 -o "$work/first_paint" bench/startup/first_paint.c -lX11
for number in $(seq 400 499); do
  [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
done
# A white root window, so that the first pixel that is not white is the program's window.
Xvfb ":$number" -screen 0 1600x1200x24 -wr -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
export DISPLAY=":$number" NO_AT_BRIDGE=1 MESA_SHADER_CACHE_DISABLE=true
# Each start of the program gets a fresh profile, so it shows its first screen (onboarding).
measure() {
  local home="$work/home"
  rm -rf "$home" && mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home" "$work/first_paint" 60000 "$@" 2>/dev/null || echo "-1 -1"
}
: > "$work/program" && : > "$work/peer.times"
for run in $(seq "$runs"); do
  if [ $((run % 2)) -eq 1 ]; then
    measure "$binary" >> "$work/program"; measure "$work/peer" >> "$work/peer.times"
  else
    measure "$work/peer" >> "$work/peer.times"; measure "$binary" >> "$work/program"
  fi
done
echo "load average at start of report: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "start-up under Xvfb, spawn to window shown / spawn to first content painted (medians of $runs)"
median() { sort -n | awk '{ values[NR] = $1 } END { print values[int((NR + 1) / 2)] }'; }
program_shown=$(cut -d' ' -f1 "$work/program" | median)
program_content=$(cut -d' ' -f2 "$work/program" | median)
peer_shown=$(cut -d' ' -f1 "$work/peer.times" | median)
peer_content=$(cut -d' ' -f2 "$work/peer.times" | median)
printf '  %-40s %8.1f ms / %8.1f ms\n' "tessellarium ($binary)" "$program_shown" "$program_content" \
  "minimal WebKitGTK window (peer)" "$peer_shown" "$peer_content"
printf '  after the window shows: %.1f ms against %.1f ms\n' "$(awk -v a="$program_content" -v b="$program_shown" 'BEGIN { print a - b }')" \
  "$(awk -v a="$peer_content" -v b="$peer_shown" 'BEGIN { print a - b }')"
# Goal: first content within 1.5x of the minimal window.
bench_figure "start-up to first content vs a minimal WebKitGTK window" ms "$program_content" "$peer_content" 0.6666
bench_figure "start-up to window shown vs a minimal WebKitGTK window" ms "$program_shown" "$peer_shown"
