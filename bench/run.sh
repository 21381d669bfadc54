#!/usr/bin/env bash
# Runs every benchmark under bench/ (each subdirectory with a run.sh) against
# the given build directory and collects their reports.
#   bash bench/run.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
results="$build/bench-results"
mkdir -p "$results"
status=0
for script in "$here"/*/run.sh; do
  [ -e "$script" ] || continue
  name="$(basename "$(dirname "$script")")"
  echo "== $name"
  if bash "$script" "$build" | tee "$results/$name.md"; then
    :
  else
    echo "benchmark $name failed" >&2
    status=1
  fi
done
echo "reports in $results"
exit $status
