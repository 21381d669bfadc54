#!/bin/bash
# Runs one GUI test process on its own X server and session bus, with a
# private home and XDG folders, so that no two tests share any state.
# CTest hands every command of the gui tests (discovery included) to this.
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/zv-gui-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
       GTK_A11Y=none NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# -a picks a free display number; the error file keeps Xvfb's own noise out
# of the test's output.
xvfb-run -a -e "$home/xvfb.log" -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- "$@"
