#!/usr/bin/env bash
# Checks a built Debian package without touching this machine's own system:
# its contents, lintian, and an install, a run and a removal in a throw-away
# root. The installed files are run in a private mount namespace where they
# lie over /usr, so the program finds its renderer and its install-kind file
# at their packaged places. Needs root (dpkg --root, mount namespaces).
#   bash scripts/check-deb.sh [BUILD_DIR [PACKAGE.deb]]
# BUILD_DIR (default build-package) holds the package (by default its newest
# zorvia_*.deb) and the sample-PDF tool.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-package}" && pwd)"
deb="${2:-$(ls -t "$build"/zorvia_*.deb | head -n 1)}"
[ "$(id -u)" -eq 0 ] || { echo "check-deb: run as root" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zv-check-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-deb: $*" >&2
  exit 1
}
step() { echo "== $*"; }

step "contents of $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

step "lintian"
command -v lintian >/dev/null || fail "lintian is not installed (make deps installs it)"
lintian "$deb" | tee "$work/lintian.txt" || true
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi

# The throw-away root knows only the packages this one depends on, copied
# from this machine's database, so dpkg checks the dependencies for real.
step "install into a throw-away root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/available" "$root/var/lib/dpkg/status"
deps=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u)
for dep in $deps; do
  dpkg-query -s "$dep" >>"$root/var/lib/dpkg/status" || fail "$dep is not installed here"
  echo >>"$root/var/lib/dpkg/status"
  for list in /var/lib/dpkg/info/"$dep".list /var/lib/dpkg/info/"$dep":*.list; do
    [ -f "$list" ] && cp "$list" "$root/var/lib/dpkg/info/"
  done
done
dpkg --root="$root" --log=/dev/null -i "$deb"
dpkg --root="$root" -s zorvia | grep -qx 'Status: install ok installed' ||
  fail "the package is not installed in the throw-away root"

# Runs a command with the throw-away root's /usr over the real one (writes go
# to a scratch layer), as if the package were installed here.
in_root() {
  rm -rf "$work/upper" "$work/scratch"
  mkdir -p "$work/upper" "$work/scratch"
  unshare --mount --propagation private -- bash -c '
    mount -t overlay overlay -o "lowerdir=$1/usr:/usr,upperdir=$2,workdir=$3" /usr
    shift 3
    exec "$@"' _ "$root" "$work/upper" "$work/scratch" "$@"
}

step "the installed program"
version=$(dpkg-deb -f "$deb" Version)
out=$(in_root /usr/bin/zorvia --version)
[ "$out" = "zorvia $version" ] || fail "zorvia --version says '$out'"
echo "$out"
kind=$(in_root cat /usr/lib/zorvia/install-kind)
[ "$kind" = deb ] || fail "the install-kind file says '$kind'"
echo "install kind: $kind"
# Page images need the renderer at its packaged place.
"$build/zv-app/zv-sample-pdf" "$work/sample.pdf" 2 "Package check" >/dev/null
mkdir -p "$work/pages"
in_root /usr/bin/zorvia to-images -o "$work/pages" "$work/sample.pdf"
pages=$(cd "$work/pages" && find . -name '*.png' | sort)
[ -n "$pages" ] || fail "to-images wrote no page image"
echo "rendered:" $pages

step "a PDF opened through the installed desktop entry"
in_root bash "$here/gui-test.sh" bash "$here/../zv-app/tests/install/install_open_test.sh" - /usr \
  "$build/zv-app/zv-sample-pdf"

step "removal"
dpkg --root="$root" --log=/dev/null --purge zorvia
if dpkg --root="$root" -s zorvia >/dev/null 2>&1; then fail "dpkg still knows the package"; fi
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*' | sort)
[ -z "$left" ] || fail "removal left: $left"
echo "removed; nothing left outside dpkg's database"
echo "check-deb: all checks passed"
