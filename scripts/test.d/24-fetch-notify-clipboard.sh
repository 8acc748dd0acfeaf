#!/usr/bin/env bash
# Notifications and the secret clipboard beyond the unit tests (which 20-native-unit runs): the
# notification page script, then the tests that need a session bus with a notification server or
# an X display.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${TESSELLARIUM_NATIVE_TREE:-build/test}

node patches/notification/notification_script_test.mjs

# A test that skips itself here has lost what it needs; that is a failure of this suite.
run_required() {
  local output
  output=$(mktemp)
  if ! "$@" 2>&1 | tee "$output"; then
    rm -f "$output"
    return 1
  fi
  if grep -q '^\[  SKIPPED \]' "$output"; then
    echo "skipped tests in: $*" >&2
    rm -f "$output"
    return 1
  fi
  rm -f "$output"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Notifications: a private session bus whose notification server records what it was sent.
cat > "$work/notifications.sh" <<'INNER'
set -euo pipefail
work=$1
tree=$2
/usr/bin/python3 patches/notification/fake_notification_server.py "$work/notifications.log" > "$work/server.out" &
server=$!
for _ in $(seq 1 600); do
  grep -q ready "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q ready "$work/server.out" 2>/dev/null; then
  echo "the notification server did not start:" >&2
  cat "$work/server.out" >&2
  exit 1
fi
status=0
FAKE_NOTIFICATIONS_LOG="$work/notifications.log" \
  "$tree/src/notification_plugin/notification/notification_libnotify_test" || status=$?
kill "$server"
wait "$server" 2>/dev/null || true
exit "$status"
INNER
run_required dbus-run-session -- bash "$work/notifications.sh" "$work" "$tree"

# Clipboard: an X server of our own, read with xclip as another program would.
run_required xvfb-run -a "$tree/src/pasteboard/pasteboard_gtk_test"
