#!/usr/bin/env bash
# The local bridge and the command-line client: the bundled client zq.mjs against a bridge
# answered by a scripted front end (node's test runner), after the native bridge tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/test
ctest --test-dir "$build" --output-on-failure -R '^(Bridge|Cli)'
cd tools/zq-client
ZQ_CLIENT="../../$build/zq.mjs" ZQ_TEST_HOST="../../$build/src/bridge/bridge_echo_host" \
  node --test test/
