#!/bin/bash
# Opening a PDF the way a file manager does: "gio open" picks the installed
# desktop entry as the PDF handler and starts the installed program, whose
# window then shows the file. Runs under scripts/gui-test.sh (its own X
# server, session bus and home).
#   install_open_test.sh BUILD_DIR PREFIX SAMPLE_PDF_TOOL
# With "-" for BUILD_DIR the program is taken as already installed at PREFIX
# (as the package check does inside its throw-away root).
set -euo pipefail
build=$1 prefix=$2 sample_tool=$3
root=$(mktemp -d "${TMPDIR:-/tmp}/zv-install-open-XXXXXX")
pid=""
cleanup() {
  # Only the program this test started, if it outlived its quit.
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "install_open_test: $*" >&2
  exit 1
}
# Waits until a command succeeds, for at most a minute.
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

if [ "$build" = - ]; then
  p="$prefix"
else
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
  p="$root$prefix"
fi
name="opened-from-the-desktop.pdf"
"$sample_tool" "$root/$name" 2 "Opened from the desktop" >/dev/null

# What a package manager's trigger does after installing the entry: GIO
# looks for PDF handlers in the folder's MIME cache only.
update-desktop-database -q "$p/share/applications"
# The installed data first; the system's after it for the MIME database.
export XDG_DATA_DIRS="$p/share:/usr/share"
export PATH="$p/bin:$PATH"
handler=$(gio mime application/pdf)
grep -q 'io.zorvia.Zorvia.desktop' <<<"$handler" ||
  fail "GIO does not take the installed entry for PDFs: $handler"

gio open "$root/$name"
window_of_file() {
  local found
  found=$(xdotool search --name "^${name//./\\.} ") && [ -n "$found" ] && echo "${found%%$'\n'*}"
}
wait_for window_of_file || fail "no window shows $name"
wid=$(window_of_file)
pid=$(xdotool getwindowpid "$wid")
exe=$(readlink "/proc/$pid/exe")
[ "$exe" = "$p/bin/zorvia" ] || fail "the window belongs to $exe, not the installed program"

# Quit the way the menu does; the unchanged document asks nothing.
gdbus call --session --dest io.zorvia.Zorvia --object-path /io/zorvia/Zorvia \
  --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null
gone() { [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat")" = Z ]; }
wait_for gone || fail "the program did not quit"
echo "install_open_test: gio open showed $name in the installed program"
