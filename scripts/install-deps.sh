#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and nothing is done when
# all of them are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-14 libclang-rt-14-dev
  clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev libqpdf-dev zlib1g-dev libharfbuzz-dev libicu-dev
  libfreetype-dev libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libwebp-dev
  librsvg2-dev libpango1.0-dev libfontconfig-dev libxml2-dev libstb-dev libfmt-dev
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libgtk-4-dev libadwaita-1-dev
  libpoppler-glib-dev
  libpoppler-cpp-dev poppler-data libcairo2-dev fonts-liberation2 fonts-noto-core
  xvfb xauth dbus dbus-x11 speech-dispatcher speech-dispatcher-espeak-ng qpdf
  poppler-utils mupdf-tools ghostscript hyperfine time clang-format openssl xdotool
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

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
