#!/usr/bin/env bash
# Noise removal of 60 s of audio in Chromium (the engine's short-time processing through the
# identity model on onnxruntime-web, peak normalisation and Opus encoding into Ogg) beside
# `ffmpeg -af afftdn` denoising and encoding the same file to Opus; goal: within 2x.
# BENCH_ROUNDS sets the rounds a side (default 5, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/onnxruntime-web ] || { echo "noise-removal bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "noise-removal bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "noise-removal bench: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
/usr/bin/python3 -c 'import onnx' 2>/dev/null || { echo "noise-removal bench: python3-onnx is missing (apt-get install python3-onnx)" >&2; exit 1; }
exec node bench/noise-removal/run.mjs
