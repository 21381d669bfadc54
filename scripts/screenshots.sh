#!/usr/bin/env bash
# Pictures of the real windows on a virtual screen of fixed size (the window
# tests' own X server, session bus and private home), in the light style:
# build/screenshots/{home,home-tools,document,search,thumbnails,tools-sidebar,
# tools-search,about,preferences,annotate,form,image-convert,cert-sign,batch,
# watched}.png in English, and the same pictures in
# build/screenshots/<language>/ for any other interface language.
# Tool pages: tools-organize.png (split by size with its plan),
# tools-convert.png (the extracted text shown), tools-geometry.png (overlay
# with a file chosen), tools-inspection.png (remove annotations, counted),
# tools-attachments.png (two files, one ticked), tools-stamping.png
# (watermark), tools-sign.png (preview with an image), tools-password.png
# (protect).
#   bash scripts/screenshots.sh [BUILD_DIR [LANGUAGE]]
# LANGUAGE is one of the catalogs' codes (ar, de, ja, …); the default is en.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
language="${2:-en}"
case "$language" in
  ar | de | en | es | fr | it | ja | ko | nl | pl | pt | ru | tr | zh) ;;
  *)
    echo "screenshots.sh: no catalog for the language '$language'" >&2
    exit 2
    ;;
esac
out="$build/screenshots"
[ "$language" = en ] || out="$out/$language"
mkdir -p "$out"
# The same sample as make run.
mkdir -p "$build/demo"
sample="$build/demo/sample.pdf"
"$build/zv-app/zv-sample-pdf" "$sample" 6 "Zorvia sample"
bash "$here/gui-test.sh" "$build/zv-app/zv-screenshots" "$sample" "$out" "$language"
