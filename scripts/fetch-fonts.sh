#!/usr/bin/env bash
# Gets the built-in fonts listed in a font description (core/fonts/fonts.txt)
# into a cache folder and checks their SHA-256. Files already in the cache
# with the right hash are kept, so re-running it is cheap.
#
#   scripts/fetch-fonts.sh core/fonts/fonts.txt build/fonts
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 DESCRIPTION CACHE_DIR" >&2
  exit 2
fi
description=$1
cache=$2
mkdir -p "$cache"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hash_of() { sha256sum "$1" | cut -d' ' -f1; }

# Puts the file of a Debian package into $3: the installed copy when it has
# the right hash, else the file from the package's .deb.
fetch_deb() {
  local package=$1 path=$2 out=$3 sha=$4
  if [ -f "$path" ] && [ "$(hash_of "$path")" = "$sha" ]; then
    cp "$path" "$out"
    return
  fi
  chmod 755 "$work"
  local dir="$work/deb-$package"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    # apt's download user must be able to write there.
    chmod 777 "$dir"
    (cd "$dir" && apt-get download -qq "$package" >/dev/null)
    dpkg-deb -x "$dir"/*.deb "$dir/root"
  fi
  cp "$dir/root$path" "$out"
}

# Puts a file of an npm package tarball into $3.
fetch_npm() {
  local package=$1 path=$2 out=$3
  local dir="$work/npm-$(echo "$package" | tr '/@' '__')"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    local tarball
    tarball=$(cd "$dir" && npm pack --silent "$package" | tail -n 1)
    tar -xzf "$dir/$tarball" -C "$dir" "package/$path"
  fi
  cp "$dir/package/$path" "$out"
}

while read -r file sha source; do
  case "$file" in '' | '#'*) continue ;; esac
  target="$cache/$file"
  if [ -f "$target" ] && [ "$(hash_of "$target")" = "$sha" ]; then
    continue
  fi
  partial="$target.part"
  rm -f "$partial"
  kind=${source%%:*}
  rest=${source#*:}
  case "$kind" in
    deb) fetch_deb "${rest%%:*}" "${rest#*:}" "$partial" "$sha" ;;
    npm) fetch_npm "${rest%%:*}" "${rest#*:}" "$partial" ;;
    *)
      echo "fetch-fonts: unknown source kind '$kind' for $file" >&2
      exit 1
      ;;
  esac
  got=$(hash_of "$partial")
  if [ "$got" != "$sha" ]; then
    rm -f "$partial"
    echo "fetch-fonts: $file has SHA-256 $got, expected $sha" >&2
    exit 1
  fi
  mv "$partial" "$target"
  echo "fetch-fonts: $file" >&2
done <"$description"
