#!/usr/bin/env bash
# Runs the benchmarks against a build tree and records the results in
# bench/README.md.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
status=0
"$build/bench/zv_render_bench" "$here/README.md" || status=$?
if [ "$status" -eq 2 ]; then
  echo "render benchmark: slower than 1.2x pdftoppm" >&2
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi
