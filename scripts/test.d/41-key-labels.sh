#!/usr/bin/env bash
# The key labels exist once, in web/src/crypto/labels.json: both generated files must match it, and
# the native header must compile on its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
node tools/key-labels/generate.mjs --check
printf '#include "key_labels/key_labels.h"\nint main() { return tessellarium::key_labels::kDeviceWrapLabel.empty(); }\n' |
  g++ -std=c++20 -Wall -Wextra -Werror -Isrc -x c++ -fsyntax-only -
echo "key labels: native header compiles"
