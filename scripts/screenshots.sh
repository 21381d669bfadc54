#!/usr/bin/env bash
# Pictures of the real windows under a virtual screen of fixed size, in
# English and the light style: build/screenshots/{home,document,about,preferences}.png
#   bash scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
out="$build/screenshots"
mkdir -p "$out"
"$build/zv-app/zv-sample-pdf" "$out/sample.pdf" 6 "Zorvia sample"
home=$(mktemp -d "${TMPDIR:-/tmp}/zv-shots-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
       GTK_A11Y=none NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANGUAGE=en LC_ALL=C.UTF-8
xvfb-run -a -e "$home/xvfb.log" -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- "$build/zv-app/zv-screenshots" "$out/sample.pdf" "$out"
rm -f "$out/sample.pdf"
