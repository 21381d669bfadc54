#!/bin/bash
# Runs one GUI test process on its own X server and session bus, with a
# private home and XDG folders, so that no two tests share any state.
# CTest hands every command of the gui tests (discovery included) to this.
#
#   gui-test.sh [--net-guard LIBRARY] COMMAND [ARGUMENT...]
#
# With --net-guard the library is preloaded into the command and everything
# it starts: any attempt to reach a host other than this one is refused and
# fails the run, even when the command itself passes.
set -euo pipefail
guard=""
if [ "${1:-}" = "--net-guard" ]; then
  guard=$2
  shift 2
  if [ ! -f "$guard" ]; then
    echo "gui-test.sh: no network guard at $guard" >&2
    exit 1
  fi
fi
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
# they can with xvfb-run -a. Reading the number from a pipe waits exactly
# until then; a server that dies first closes the pipe unwritten. Its own
# noise goes to a log file.
mkfifo "$home/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" 2>"$home/xvfb.log" &
xvfb_pid=$!
display=""
read -r display <"$home/display" || true
if [ -z "$display" ]; then
  echo "gui-test.sh: the X server did not start" >&2
  cat "$home/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
status=0
if [ -n "$guard" ]; then
  log="$home/network.log"
  : >"$log"
  ZV_NET_GUARD_LOG="$log" LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$guard" \
    dbus-run-session -- "$@" || status=$?
  if [ -s "$log" ]; then
    echo "gui-test.sh: the test tried to reach the network:" >&2
    cat "$log" >&2
    [ "$status" -ne 0 ] || status=1
  fi
else
  dbus-run-session -- "$@" || status=$?
fi
exit "$status"
