#!/usr/bin/env bash
# Starts the desktop application with a sample document that the build makes.
#   bash scripts/run-desktop.sh [BUILD_DIR]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
mkdir -p "$build/demo"
"$build/zv-app/zv-sample-pdf" "$build/demo/sample.pdf" 6 "Zorvia sample"
exec "$build/zv-app/zorvia" "$build/demo/sample.pdf"
