#!/usr/bin/env bash
# A 200 MB attachment sealed and sent in parts from the page of the real program to a loopback S3,
# beside curl and the native sender's bare put in the same run, and the finish time after a kill
# at halfway. Needs the bench tree (loopback reach with release optimisation), Xvfb, WebKitWebDriver,
# xdotool, gnome-keyring and Apache (the loopback peers start both storages).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
tree=$(bench_native_tree tessellarium own-storage-transfer-bench clip_fetch_test_certificates)
for tool in Xvfb WebKitWebDriver xdotool curl apache2 gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
node bench/own-storage-upload/run.mjs "$tree"
