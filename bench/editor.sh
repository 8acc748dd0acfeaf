#!/usr/bin/env bash
# Opening 100,000- and 1,000,000-character notes in the note editor (parsed and from the cached
# document) beside markdown-it on the same text, and key-to-paint latency at the end of the long note
# beside a plain editable element, in Chromium; then, from a Chromium trace of further keys, what each
# key costs the page's main thread (input handling, script, style, layout, paint) and how long it waits
# for the next frame; last, the long note without and with content-visibility on its blocks, in
# Chromium and in WebKitGTK (MiniBrowser under Xvfb). BENCH_KEYS sets the number of key presses
# (default 60); BENCH_PART=open, typing or visibility runs one part; BENCH_TRACE_DIR=DIR keeps the
# typing traces for Chromium's performance panel.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "editor bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "editor bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/editor/run.mjs
