#!/bin/bash
# Runs one GUI test process on its own X server and session bus, with a
# private home and XDG folders, so that no two tests share any state.
# CTest hands every command of the gui tests (discovery included) to this.
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/zv-gui-XXXXXX")
xvfb_pid=""
# Nothing here may fail: under set -e a failing command in the exit trap
# replaces the test's own status, and a helper the session bus started can
# still be writing into the home folder while it is removed.
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  for _ in 1 2 3; do
    rm -rf "$home" 2>/dev/null && break
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
       GTK_A11Y=none NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# The server picks a free display itself and writes its number once it is
# ready (-displayfd), so parallel tests never race for the same display as
# they can with xvfb-run -a. Its own noise goes to a log file.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" 2>"$home/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 400); do
  [ -s "$home/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    cat "$home/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$home/display" ]; then
  echo "gui-test.sh: the X server did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$home/display")"
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
