#!/usr/bin/env bash
# The key store against a real Secret Service (gnome-keyring on a private session bus) and a
# software TPM (swtpm). Every case runs in its own process with a fresh HOME and XDG folders, a
# fresh keyring unlocked with a test password, or a fresh TPM state folder, so cases never share
# keys, locks or lock-outs. The plain unit tests of the key store run with ctest.
# Usage: 22-keystore.sh [build tree, default build/test]
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-build/test}
secret_service_tests=$tree/src/keystore_linux/keystore_secret_service_keeper_test
tpm_tests=$tree/src/keystore_linux/keystore_esys_tpm_test
for binary in "$secret_service_tests" "$tpm_tests" "$tree/src/keystore_window/keystore_window_test"; do
  [ -x "$binary" ] || { echo "keystore: $binary is missing; build the tree first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tessellarium-keystore.XXXXXX)
swtpm_pid=
cleanup() {
  [ -n "$swtpm_pid" ] && kill "$swtpm_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cases_of() {
  "$1" --gtest_list_tests | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}'
}

passed=0
failed=0
failed_names=()
record() {  # name, status, log
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    grep -q '^\[  SKIPPED \] 1 test' "$3" && echo "  skipped $1" || echo "  ok      $1"
  else
    failed=$((failed + 1))
    failed_names+=("$1")
    echo "  FAILED  $1"
    sed 's/^/    | /' "$3"
  fi
}

# Runs one case of the Secret Service tests in a fresh home with its own session bus and keyring.
run_in_keyring() {  # case, [wrapper...]
  local name=$1; shift
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/home" "$home/data" "$home/config" "$home/cache" "$home/run"
  chmod 700 "$home/run"
  # The daemon that the bus starts takes the bus's environment, so it is exported before.
  HOME=$home/home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run \
    env -u DISPLAY -u WAYLAND_DISPLAY "$@" dbus-run-session -- bash -c '
      printf "%s" "keystore-test-password" |
        gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
      daemon=$!
      for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
          grep -q true && break
        sleep 0.1
      done
      "$0" --gtest_filter="$1"
      status=$?
      kill "$daemon" 2>/dev/null
      exit $status' "$secret_service_tests" "$name"
}

echo "keystore: Secret Service cases ($secret_service_tests)"
for name in $(cases_of "$secret_service_tests"); do
  log=$work/case.log
  status=0
  timeout 120 bash -c "$(declare -f run_in_keyring); secret_service_tests=$secret_service_tests work=$work run_in_keyring $name" >"$log" 2>&1 || status=$?
  record "$name" "$status" "$log"
done
# The withdrawal of an unanswered unlock prompt needs a display for the prompt to stand on.
for name in $(cases_of "$secret_service_tests" | grep 'UnansweredUnlockPrompt'); do
  log=$work/case.log
  status=0
  timeout 120 bash -c "$(declare -f run_in_keyring); secret_service_tests=$secret_service_tests work=$work run_in_keyring $name xvfb-run -a" >"$log" 2>&1 || status=$?
  record "$name (with a display)" "$status" "$log"
done

# Starts swtpm with a fresh state folder on a free loopback port pair; sets swtpm_pid and port.
start_swtpm() {
  local state
  state=$(mktemp -d "$work/tpm.XXXXXX")
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 20000 * 2))
    swtpm socket --tpm2 --tpmstate dir="$state" \
      --server type=tcp,port=$port,bindaddr=127.0.0.1 \
      --ctrl type=tcp,port=$((port + 1)),bindaddr=127.0.0.1 \
      --flags not-need-init,startup-clear >"$state/swtpm.log" 2>&1 &
    swtpm_pid=$!
    for _ in $(seq 50); do
      if swtpm_ioctl --tcp 127.0.0.1:$((port + 1)) -g >/dev/null 2>&1; then
        return 0
      fi
      kill -0 "$swtpm_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$swtpm_pid" 2>/dev/null || true
    wait "$swtpm_pid" 2>/dev/null || true
    swtpm_pid=
  done
  echo "keystore: swtpm did not start" >&2
  return 1
}

stop_swtpm() {
  if [ -n "$swtpm_pid" ]; then
    kill "$swtpm_pid" 2>/dev/null || true
    wait "$swtpm_pid" 2>/dev/null || true
    swtpm_pid=
  fi
}

echo "keystore: TPM cases ($tpm_tests)"
for name in $(cases_of "$tpm_tests"); do
  log=$work/case.log
  status=0
  start_swtpm
  TESSELLARIUM_TEST_SWTPM_PORT=$port timeout 120 "$tpm_tests" --gtest_filter="$name" >"$log" 2>&1 || status=$?
  stop_swtpm
  record "$name" "$status" "$log"
done

# The native window of a web view needs a display of its own.
window_tests=$tree/src/keystore_window/keystore_window_test
echo "keystore: window cases under Xvfb ($window_tests)"
log=$work/case.log
status=0
timeout 120 env -u WAYLAND_DISPLAY xvfb-run -a "$window_tests" --gtest_filter='WindowHwnd.GivesTheGtkWindowWhileItLives' >"$log" 2>&1 || status=$?
record "WindowHwnd.GivesTheGtkWindowWhileItLives (with a display)" "$status" "$log"

[ ${#failed_names[@]} -gt 0 ] && echo "keystore: failed cases: ${failed_names[*]}"
echo "keystore: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
