#!/usr/bin/env bash
# The Markdown folder view's first scan with statistics and its rescan over 5,000 files through the
# real program under Xvfb, beside the bare host calls they are made of, in alternating rounds. The
# program is the bench tree's (release optimisation with the test build's automation).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
tree=$(bench_native_tree)
export MARKDOWN_FOLDER_BENCH_BINARY=$tree/tessellarium
node bench/markdown-folder/run.mjs
