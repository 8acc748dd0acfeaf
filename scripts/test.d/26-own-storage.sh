#!/usr/bin/env bash
# Own storage beyond the unit tests (which 20-native-unit runs): the native URL parser and signer
# checked again against the Node implementations they were compared with.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${TESSELLARIUM_NATIVE_TREE:-build/test}
peers=tools/own-storage-peers

# The committed URL table must still be what Node's URL says.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$peers/url-table.mjs" > "$work/url_table.json"
if ! cmp -s "$work/url_table.json" src/own_storage/testdata/url_table.json; then
  echo "Node's URL no longer agrees with src/own_storage/testdata/url_table.json:" >&2
  diff "$work/url_table.json" src/own_storage/testdata/url_table.json | head -40 >&2
  exit 1
fi
echo "url table: Node agrees"

# The signing table: aws4 and @aws-sdk/signature-v4 must still give the committed signatures.
node "$peers/sigv4-table.mjs" > "$work/sigv4_table.json"
if ! cmp -s "$work/sigv4_table.json" src/own_storage/testdata/sigv4_table.json; then
  echo "the Node signers no longer agree with src/own_storage/testdata/sigv4_table.json" >&2
  exit 1
fi
echo "signing table: aws4 and @aws-sdk/signature-v4 agree"
"$tree/src/own_storage/own_storage_address_test"
"$tree/src/own_storage/own_storage_requests_test"

# The secret prompt on an X display of its own, typed into with xdotool.
xvfb-run -a "$tree/src/own_storage/own_storage_prompt_display_test"
