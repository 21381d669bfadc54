#!/usr/bin/env bash
# Times the zorvia commands (and split by size) against the fastest peer for
# each job, with peak memory, on inputs of the shapes that real files have and
# the smaller benchmarks lack:
#   to-images      24 text pages at 150 dpi       vs  mutool draw -r 150
#   extract-text   400 text pages, 1,000 pages in an ICC-based colour space
#                  and 5,000 pages                 vs  pdftotext, mutool draw -F txt
#   compress       5,000 text pages (plain content) vs qpdf --object-streams=generate
#   merge          5 x 1,000 pages                 vs  qpdf --empty --pages
#   split by size  5,000 pages, 500 kB parts       vs  qpdf --split-pages=N
# Times are hyperfine means (RUNS, default 3); peak memory is the maximum
# resident set of one run, from /usr/bin/time. zorvia flushes every output to
# disk before it reports it; the peers do not, so each peer is also timed
# followed by "sync" of what it wrote.
#   bash bench/shapes/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../common.sh
source "$here/../common.sh"
use_build "${1:?build directory}"
pagetree="$build/bench/pagetree/zv-bench-pagetree"
need_programs "$zorvia" "$sample" "$pagetree"
need_commands qpdf hyperfine pdftotext mutool pdfinfo
need_time
profile=/usr/share/color/icc/ghostscript/srgb.icc
[ -f "$profile" ] || { echo "missing $profile (ghostscript)" >&2; exit 1; }
RUNS="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$sample" small.pdf 24 "Benchmark" >/dev/null
"$sample" text400.pdf 400 "Benchmark" >/dev/null
"$sample" text5000.pdf 5000 "Benchmark" >/dev/null
"$pagetree" fixture 1000 icc1000.pdf "$profile"
"$pagetree" fixture 5000 p5000.pdf
"$pagetree" fixture 1000 m1.pdf
inputs=()
for i in 1 2 3 4 5; do
  cp m1.pdf "part$i.pdf"
  inputs+=("part$i.pdf")
done

table="$work/table.md"
start_table peak

# Sanity: each command writes what it should, and split finds its longest part.
mkdir -p out qp
"$zorvia" to-images -o out small.pdf >/dev/null
[ "$(ls out/small-images | wc -l)" = 24 ]
"$zorvia" extract-text -o out icc1000.pdf >/dev/null
pdftotext icc1000.pdf qp/icc1000.txt
"$zorvia" merge -o out "${inputs[@]}" >/dev/null
[ "$(pdfinfo out/merged.pdf | awk '/^Pages:/ { print $2 }')" = 5000 ]
"$zorvia" compress -o out text5000.pdf >/dev/null
qpdf --check out/text5000-compressed.pdf >/dev/null
read -r _ parts _ longest < <("$pagetree" split p5000.pdf 500000 out/split)
qpdf --check out/split/part-1.pdf >/dev/null
rm -rf out qp

row "to-images, 24 pages at 150 dpi" "mutool draw -r 150" \
  "$zorvia to-images -o out small.pdf" \
  "mutool draw -q -r 150 -o qp/page-%d.png small.pdf"
for doc in "text400.pdf:400 text pages" "icc1000.pdf:1,000 pages, ICC-based colour" \
  "p5000.pdf:5,000 pages"; do
  file="${doc%%:*}"
  label="${doc#*:}"
  row "extract-text, $label" "pdftotext" \
    "$zorvia extract-text -o out $file" "pdftotext $file qp/out.txt"
  row "extract-text, $label" "mutool draw -F txt" \
    "$zorvia extract-text -o out $file" "mutool draw -q -F txt -o qp/out.txt $file"
done
row "compress, 5,000 text pages" "qpdf --object-streams=generate --recompress-flate" \
  "$zorvia compress -o out text5000.pdf" \
  "qpdf --object-streams=generate --recompress-flate text5000.pdf qp/out.pdf"
row "merge 5 x 1,000 pages" "qpdf --empty --pages" \
  "$zorvia merge -o out ${inputs[*]}" \
  "qpdf --empty --pages ${inputs[*]} -- qp/merged.pdf"
row "split by size, 5,000 pages, 500,000 B ($parts parts, up to $longest pages)" \
  "qpdf --split-pages=$longest" \
  "$pagetree split p5000.pdf 500000 out" \
  "qpdf --split-pages=$longest p5000.pdf qp/part-%d.pdf"

cat "$table"

# Keep the latest table in the benchmark notes.
keep_in_notes shapes "$table"
