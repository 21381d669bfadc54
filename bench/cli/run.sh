#!/usr/bin/env bash
# Times the four commands of the zorvia program against peer tools doing the
# same work on the same inputs, in one run:
#   compress       vs  qpdf --object-streams=generate --recompress-flate
#   merge          vs  qpdf --empty --pages
#   extract-text   vs  pdftotext
#   to-images      vs  pdftoppm -r 150 -png
# Prints a Markdown table and puts it into bench/README.md between the
# "cli results" markers.
#   bash bench/cli/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../notes.sh
source "$here/../notes.sh"
build="$(cd "${1:?build directory}" && pwd)"
zorvia="$build/zv-app/zorvia"
sample="$build/zv-app/zv-sample-pdf"
for tool in "$zorvia" "$sample"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done
for cmd in qpdf hyperfine pdftotext pdftoppm pdfinfo; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
RUNS="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$sample" doc.pdf 400 "Benchmark"
"$sample" small.pdf 24 "Benchmark"
inputs=()
for i in $(seq -w 1 10); do
  "$sample" "c$i.pdf" 100 "Part $i"
  inputs+=("c$i.pdf")
done

# Mean wall time in seconds of one command line; out/ is emptied before each run.
mean() {
  hyperfine -N -w 1 -r "$RUNS" --prepare "rm -rf $work/out $work/qp" \
    --export-csv t.csv "bash -c 'mkdir -p out qp && $1'" >/dev/null 2>&1
  tail -n 1 t.csv | cut -d, -f2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
table="$work/table.md"
{
  echo "| task | peer | zorvia (s) | peer (s) | ratio | peer + sync (s) | ratio |"
  echo "|---|---|---|---|---|---|---|"
} >"$table"
# zorvia flushes every output to disk before it reports it; the peers do not,
# so each peer is also timed followed by "sync" of what it wrote.
row() {  # task peer-name our-command peer-command
  local ours peer synced
  ours=$(mean "$3")
  peer=$(mean "$4")
  synced=$(mean "$4 && sync qp/*")
  printf '| %s | `%s` | %.3f | %.3f | %s | %.3f | %s |\n' "$1" "$2" "$ours" "$peer" \
    "$(ratio "$ours" "$peer")" "$synced" "$(ratio "$ours" "$synced")" >>"$table"
}

# Sanity: each command writes what it should.
mkdir -p out qp
"$zorvia" compress -o out doc.pdf >/dev/null
qpdf --object-streams=generate --recompress-flate doc.pdf qp/doc.pdf
qpdf --check out/doc-compressed.pdf >/dev/null
ours_size=$(stat -c %s out/doc-compressed.pdf)
qpdf_size=$(stat -c %s qp/doc.pdf)
"$zorvia" merge -o out "${inputs[@]}" >/dev/null
[ "$(pdfinfo out/merged.pdf | awk '/^Pages:/ { print $2 }')" = 1000 ]
"$zorvia" to-images -o out small.pdf >/dev/null
[ "$(ls out/small-images | wc -l)" = 24 ]
rm -rf out qp

row "compress, 400 pages (output $ours_size B; qpdf $qpdf_size B)" \
  "qpdf --object-streams=generate --recompress-flate" \
  "$zorvia compress -o out doc.pdf" \
  "qpdf --object-streams=generate --recompress-flate doc.pdf qp/doc.pdf"
row "merge 10 x 100 pages" "qpdf --empty --pages" \
  "$zorvia merge -o out ${inputs[*]}" \
  "qpdf --empty --pages ${inputs[*]} -- qp/merged.pdf"
row "extract-text, 400 pages" "pdftotext" \
  "$zorvia extract-text -o out doc.pdf" \
  "pdftotext doc.pdf qp/doc.txt"
row "to-images, 24 pages at 150 dpi" "pdftoppm -r 150 -png" \
  "$zorvia to-images -o out small.pdf" \
  "pdftoppm -r 150 -png small.pdf qp/page"

cat "$table"
if [ "$ours_size" -le "$qpdf_size" ]; then
  echo "compress output: $ours_size B, no larger than qpdf's $qpdf_size B"
else
  echo "compress output: $ours_size B, larger than qpdf's $qpdf_size B"
fi

# Keep the latest table in the benchmark notes.
keep_in_notes cli "$table"
