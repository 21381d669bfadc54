#!/bin/bash
# An installation into a temporary DESTDIR, looked at the way a desktop and a
# package see it: exactly the expected files, a desktop entry and metainfo
# that validate and point at what was installed, icons of their directory's
# size, and an installed program that starts.
#   install_test.sh BUILD_DIR PREFIX RENDERER_DIR VERSION
set -euo pipefail
build=$1 prefix=$2 renderer_dir=$3 version=$4
root=$(mktemp -d "${TMPDIR:-/tmp}/zv-install-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
p="$root$prefix"

app=io.zorvia.Zorvia
expected=(
  "$p/bin/zorvia"
  "$p/lib/zorvia/zorvia-desktop.so"
  "$p/lib/zorvia/zorvia-text.so"
  "$p/share/applications/$app.desktop"
  "$p/share/metainfo/$app.metainfo.xml"
  "$p/share/icons/hicolor/scalable/apps/$app.svg"
  "$p/share/icons/hicolor/symbolic/apps/$app-symbolic.svg"
  "$p/share/icons/hicolor/128x128/apps/$app.png"
  "$p/share/icons/hicolor/256x256/apps/$app.png"
  "$p/share/icons/hicolor/512x512/apps/$app.png"
  "$root$renderer_dir/libpdfium.so"
)
diff <(printf '%s\n' "${expected[@]}" | sort) <(find "$root" -type f | sort) >&2 ||
  fail "the installed files differ from the expected ones (< expected, > installed)"

desktop="$p/share/applications/$app.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net --strict "$p/share/metainfo/$app.metainfo.xml" >&2 ||
  fail "appstreamcli rejects the metainfo"

# The entry starts the installed program and shows the installed icon.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$p/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$p/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
grep -qx 'MimeType=application/pdf;' "$desktop" || fail "the entry does not open PDFs"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" \
  "$p/share/metainfo/$app.metainfo.xml" || fail "the metainfo launches another entry"
grep -q "<release version=\"$version\"" "$p/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo does not name release $version"

# A PNG's width and height stand in its header, bytes 16 to 23.
for size in 128 256 512; do
  png="$p/share/icons/hicolor/${size}x${size}/apps/$app.png"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
done

out=$("$p/bin/zorvia" --version) || fail "the installed zorvia --version failed"
[ "$out" = "zorvia $version" ] || fail "the installed zorvia --version says '$out'"
echo "install_test: ${#expected[@]} files installed under $prefix and checked"
