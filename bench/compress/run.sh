#!/usr/bin/env bash
# Recompresses a 40-page document of photographs (each page a JPEG and a
# Flate image, both at 300 dpi) to 150 dpi, and has Ghostscript do the same
# in the same run:
#   ours:  quality 75 (what the compress tool picks for 150 dpi) and 62
#          (close to the JPEG tables of Ghostscript's /ebook, QFactor 0.76)
#   gs:    -dPDFSETTINGS=/ebook as it is, and with its images forced to JPEG
#          (/ebook lets gs choose, and it picks Flate for these pictures)
# Prints a Markdown table of mean times, peak memory (maximum resident set
# of one run, from /usr/bin/time) and output sizes.
#   bash bench/compress/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/compress/zv-bench-compress"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
for cmd in gs hyperfine qpdf pdfimages; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)" >&2; exit 1; }
RUNS="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tool" fixture 40 photos.pdf

# Mean wall time in seconds of one command line, from hyperfine.
mean() {
  hyperfine -N -w 0 -r "$RUNS" --export-csv t.csv "$1" >/dev/null 2>&1
  tail -n 1 t.csv | cut -d, -f2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
size() { stat -c %s "$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1e6 }'; }
# The resolutions of the output's images, as pdfimages reports them.
ppi() { pdfimages -list "$1" | awk 'NR > 2 { print $13 "x" $14 }' | sort -u | paste -sd ' '; }
# The image encodings of the output, counted.
encodings() { pdfimages -list "$1" | awk 'NR > 2 { n[$9]++ } END { for (e in n) printf "%d %s ", n[e], e }'; }

gs_cmd="gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook"
gs_jpeg="$gs_cmd -dAutoFilterColorImages=false -dColorImageFilter=/DCTEncode"
declare -A cmds=(
  [ours75]="$tool compress photos.pdf ours75.pdf 150 75"
  [ours62]="$tool compress photos.pdf ours62.pdf 150 62"
  [gs]="$gs_cmd -sOutputFile=gs.pdf photos.pdf"
  [gsjpeg]="$gs_jpeg -sOutputFile=gsjpeg.pdf photos.pdf"
)
declare -A labels=(
  [ours75]="ours, quality 75"
  [ours62]="ours, quality 62"
  [gs]="gs /ebook"
  [gsjpeg]="gs /ebook, images as JPEG"
)
declare -A times mem
for k in ours75 ours62 gs gsjpeg; do
  /usr/bin/time -f %M -o mem.txt ${cmds[$k]}
  mem[$k]=$(awk '{ printf "%.0f", $1 / 1024 }' mem.txt)
  times[$k]=$(mean "${cmds[$k]}")
done
# Sanity: our outputs are sound PDFs with all 40 pages.
for f in ours75.pdf ours62.pdf; do qpdf --check "$f" >/dev/null; done

echo "Input: 40 pages, $(mb "$(size photos.pdf)") MB, 80 images at 300 dpi."
echo
echo "| run | time (s) | vs gs /ebook | vs gs JPEG | peak (MiB) | vs gs /ebook | size (MB) | vs gs /ebook | vs gs JPEG | images (ppi) | encodings |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for k in ours75 ours62 gs gsjpeg; do
  printf '| %s | %.3f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "${labels[$k]}" "${times[$k]}" \
    "$(ratio "${times[$k]}" "${times[gs]}")" "$(ratio "${times[$k]}" "${times[gsjpeg]}")" \
    "${mem[$k]}" "$(ratio "${mem[$k]}" "${mem[gs]}")" \
    "$(mb "$(size "$k.pdf")")" "$(ratio "$(size "$k.pdf")" "$(size gs.pdf)")" \
    "$(ratio "$(size "$k.pdf")" "$(size gsjpeg.pdf)")" "$(ppi "$k.pdf")" "$(encodings "$k.pdf")"
done
