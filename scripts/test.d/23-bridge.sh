#!/usr/bin/env bash
# The command-line client zq.mjs, as bundled into the build, against a bridge answered by a
# scripted front end (the native bridge tests run with the other unit tests).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/test
cd tools/zq-client
ZQ_CLIENT="../../$build/zq.mjs" ZQ_TEST_HOST="../../$build/src/bridge/bridge_echo_host" \
  node --test test/
