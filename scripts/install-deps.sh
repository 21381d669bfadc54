#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and nothing is done when
# all of them are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-14 libclang-rt-14-dev
  clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev libqpdf-dev zlib1g-dev libharfbuzz-dev libicu-dev
  libfreetype-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev libturbojpeg0-dev libwebp-dev
  librsvg2-dev libpango1.0-dev libfontconfig-dev libxml2-dev libstb-dev libfmt-dev
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libgtk-4-dev libadwaita-1-dev
  libpoppler-glib-dev
  libpoppler-cpp-dev libpoppler-private-dev poppler-data libcairo2-dev fonts-liberation2 fonts-noto-core
  xvfb xauth dbus dbus-x11 speech-dispatcher speech-dispatcher-espeak-ng qpdf
  poppler-utils mupdf-tools ghostscript hyperfine time clang-format openssl xdotool webp
  desktop-file-utils appstream libglib2.0-bin file dpkg-dev lintian rpm
  # The C library's own translations: the command line's system reasons.
  libc-l10n
)

# npm fetches fonts at build time; this machine kind may already ship Node.js
# with npm, which Debian's npm package would conflict with.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

# Another package manager (a second make, the desktop's updater, a fresh
# machine's first-boot upgrade) may hold apt's or dpkg's lock. apt-get itself
# waits only for dpkg's frontend lock, and only when told to; "update" fails
# at once on the lists lock. So every call waits for the locks it fails on.
lock_wait_seconds=1800
apt_get() {
  local deadline=$((SECONDS + lock_wait_seconds)) said="" log status
  log=$(mktemp)
  while :; do
    status=0
    $sudo apt-get -o DPkg::Lock::Timeout=60 "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$log" ||
       [ "$SECONDS" -ge "$deadline" ]; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    if [ -z "$said" ]; then
      echo "install-deps: another package manager is running; waiting for it to finish" >&2
      said=1
    fi
    sleep 5
  done
}

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq "${missing[@]}" >/dev/null
