#!/usr/bin/env bash
# Pictures of the real windows on a virtual screen of fixed size (the window
# tests' own X server, session bus and private home), in English and the
# light style: build/screenshots/{home,document,search,thumbnails,tools-sidebar,
# tools-search,about,preferences,annotate,form,image-convert,cert-sign}.png
#   bash scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
out="$build/screenshots"
mkdir -p "$out"
# The same sample as make run.
mkdir -p "$build/demo"
sample="$build/demo/sample.pdf"
"$build/zv-app/zv-sample-pdf" "$sample" 6 "Zorvia sample"
bash "$here/gui-test.sh" "$build/zv-app/zv-screenshots" "$sample" "$out" en
