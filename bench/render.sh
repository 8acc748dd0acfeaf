#!/usr/bin/env bash
# Render throughput of the note renderer in Chromium on a 100,000-character mixed corpus, beside markdown-it
# rendering the same text in the same run, then the same pair on the corpus with its raw HTML blocks written
# in Markdown, which shows what the raw-HTML cleaning costs, and with raw HTML blocks that must be cleaned in a
# DOM (a figure with a picture source set in each); each beside markdown-it and beside markdown-it with raw HTML
# on followed by DOMPurify. BENCH_SECONDS sets the time of each sample (default 0.4).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d web/node_modules ] || { echo "render bench: run npm ci in web/ first" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "render bench: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
exec node bench/render/run.mjs
