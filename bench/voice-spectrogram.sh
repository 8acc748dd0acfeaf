#!/usr/bin/env bash
# One 30-second log-mel spectrogram of the voice engine in Chromium (direct DFTs over precomputed
# tables) beside numpy computing the same spectrogram in its FFT form (web/tools/logmel-reference.py)
# on the same samples of espeak-ng speech; goal: within 3x. BENCH_ROUNDS sets the rounds a side
# (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules/vite ] || { echo "voice-spectrogram bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "voice-spectrogram bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "voice-spectrogram bench: python3-numpy is missing (apt-get install python3-numpy)" >&2; exit 1; }
command -v espeak-ng >/dev/null && command -v ffmpeg >/dev/null || { echo "voice-spectrogram bench: espeak-ng and ffmpeg are needed" >&2; exit 1; }
exec node bench/voice-spectrogram/run.mjs
