#!/usr/bin/env bash
# File tests that need more than the plain unit run: a small tmpfs of their own for full disks
# (mounted here, as root) and a private D-Bus session for the file manager's reveal.
set -euo pipefail
cd "$(dirname "$0")/../.."
test -x build/test/src/backup_dest/backup_dest_test || { echo "files: build/test is not built" >&2; exit 1; }

small=$(mktemp -d /tmp/tessellarium-small-XXXXXX)
cleanup() {
  mountpoint -q "$small" && umount "$small"
  rmdir "$small" 2>/dev/null || true
}
trap cleanup EXIT
if [ "$(id -u)" -ne 0 ]; then
  echo "files: mounting a small tmpfs needs root" >&2
  exit 1
fi
mount -t tmpfs -o size=8m tmpfs "$small"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
for tree in build/test build/asan; do
  test -x "$tree/src/backup_dest/backup_dest_test" || continue
  log=$(mktemp)
  # The full-disk cases must run, not skip: the tmpfs is there.
  TESSELLARIUM_SMALL_TMPFS="$small" "$tree/src/backup_dest/backup_dest_test" \
    --gtest_filter='FullDisk.*' | tee "$log"
  if grep -q 'SKIPPED' "$log" || ! grep -q 'PASSED  \] 3 tests' "$log"; then
    echo "files: the full-disk cases did not all run in $tree" >&2
    exit 1
  fi
  rm -f "$log"
  TESSELLARIUM_SMALL_TMPFS="$small" "$tree/src/backup_dest/backup_dest_test"
  # The reveal runs against a fake file manager on a private session bus.
  dbus-run-session -- "$tree/src/shell_gate/shell_gate_test"
done

# A save that replaces a file on the full tmpfs, through the real program (the end-to-end suite
# skips that case without the tmpfs). Every case must pass, none skip.
if [ -x build/test/tessellarium ]; then
  log=$(mktemp)
  TESSELLARIUM_SMALL_TMPFS="$small" node --test --test-concurrency=1 tests/e2e/save-guard.test.mjs | tee "$log"
  if ! grep -q '^# skipped 0' "$log"; then
    echo "files: the save guard's full-disk case did not run" >&2
    exit 1
  fi
  rm -f "$log"
fi
