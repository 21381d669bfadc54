#!/usr/bin/env bash
# Opens a generated 1000-page letter document (40 lines of text and a coloured
# box a page) in the real window under Xvfb (1280 x 1024), once with each of
# GSK's cairo and gl renderers, and times pdftoppm's first page at 72 dpi on
# the same file in the same run as the reference. Prints a Markdown table:
# open to the first frame drawn wholly from the caches, then scrolling at 1x
# by 24 px every frame from a tick callback: the frame clock's intervals,
# the layout-and-paint time per frame, the peaks of the canvas's caches
# (sampled every frame) and the process's resident memory. Then the thumbnail
# rail scrolled end to end and back (zv-bench-view-rail): the thumbnails the
# view keeps and their bytes. Last the whole program beside GNOME's document
# viewer (launch.sh): launch to page 1 on the screen, memory and CPU.
#   bash bench/view/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/view/zv-bench-view"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
for cmd in pdftoppm hyperfine Xvfb; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
FRAMES="${FRAMES:-1200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tool" fixture 1000 long.pdf

hyperfine -N -w 1 -r 5 --export-csv t.csv "pdftoppm -f 1 -l 1 -r 72 long.pdf ref" >/dev/null 2>&1
ref_ms=$(tail -n 1 t.csv | cut -d, -f2 | awk '{ printf "%.1f", $1 * 1000 }')

echo "Document: 1000 letter pages, $(stat -c %s long.pdf) bytes; reference \`pdftoppm -f 1 -l 1 -r 72\`: ${ref_ms} ms."
echo "Scrolling: ${FRAMES} frames at 24 px a frame, zoom 1."
echo
echo "| renderer | open to first frame (ms) | first zoom | frames | interval mean (ms) | p95 | p99 | over 16.7 ms | layout+paint mean (ms) | p95 | tiles peak (MiB) | previews peak (MiB) | sum peak (MiB) | RSS (MiB) | RSS peak (MiB) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
status=0
for renderer in cairo gl; do
  GSK_RENDERER=$renderer bash "$root/scripts/gui-test.sh" "$tool" run "$work/long.pdf" "$FRAMES" \
    2>"$work/$renderer.err" || { status=$?; sed 's/^/    /' "$work/$renderer.err" >&2; }
done

# Search while scrolling, on the sample document: its title puts "sample" on
# every page, and "page 1000" is only on the last.
search_tool="$build/bench/view/zv-bench-view-search"
"$build/zv-app/zv-sample-pdf" "$work/sample.pdf" 1000 "Zorvia sample"
echo
echo "Search from page 1 of the 1000-page sample, cairo renderer; scrolling at 24 px a frame, zoom 1:"
echo
GSK_RENDERER=cairo bash "$root/scripts/gui-test.sh" "$search_tool" "$work/sample.pdf" \
  2>"$work/search.err" || { status=$?; sed 's/^/    /' "$work/search.err" >&2; }
echo "Thumbnail rail: scrolled from the first row to the last by 120 px a frame, then back."
bash "$root/scripts/gui-test.sh" "$build/bench/view/zv-bench-view-rail" "$work/long.pdf" \
  2>"$work/rail.err" || { status=$?; sed 's/^/    /' "$work/rail.err" >&2; }
echo
echo "Attachments page: expanded on a document carrying 1,000 and 10,000 files."
echo
bash "$root/scripts/gui-test.sh" "$build/bench/view/zv-bench-view-attachments" 1000 10000 \
  2>"$work/attachments.err" || { status=$?; sed 's/^/    /' "$work/attachments.err" >&2; }
echo
bash "$root/scripts/gui-test.sh" bash "$here/launch.sh" "$build" "$work/long.pdf" \
  2>"$work/launch.err" || { status=$?; sed 's/^/    /' "$work/launch.err" >&2; }
exit $status
