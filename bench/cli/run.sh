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
# shellcheck source=../common.sh
source "$here/../common.sh"
use_build "${1:?build directory}"
need_programs "$zorvia" "$sample"
need_commands qpdf hyperfine pdftotext pdftoppm pdfinfo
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

table="$work/table.md"
start_table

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
