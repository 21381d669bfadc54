#!/usr/bin/env bash
# Times merge and split by size against qpdf doing the same work:
#   merge: 20 copies of a 100-page document   vs  qpdf --empty --pages
#   split: a 2,000-page document by size       vs  qpdf --split-pages=N, N the
#          longest part our split made at that size limit
# qpdf is timed twice: with its defaults, and with object streams, which is
# the output form our save convention always writes.
#   bash bench/pagetree/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/pagetree/zv-bench-pagetree"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
for cmd in qpdf hyperfine pdfinfo; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
RUNS="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tool" fixture 100 d100.pdf
"$tool" fixture 2000 d2000.pdf
inputs=()
for i in $(seq -w 1 20); do
  cp d100.pdf "c$i.pdf"
  inputs+=("c$i.pdf")
done

# Mean wall time in seconds of one command line, from hyperfine.
mean() {
  hyperfine -N -w 1 -r "$RUNS" --export-csv t.csv "$1" >/dev/null 2>&1
  tail -n 1 t.csv | cut -d, -f2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() {  # task ours qpdf qpdf-objstm
  printf '| %s | %.3f | %.3f | %s | %.3f | %s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4" \
    "$(ratio "$2" "$4")"
}

# Sanity: the outputs are what they should be.
"$tool" merge merged.pdf "${inputs[@]}"
qpdf --check merged.pdf >/dev/null
[ "$(pdfinfo merged.pdf | awk '/^Pages:/ { print $2 }')" = 2000 ]

echo "| task | ours (s) | qpdf (s) | ratio | qpdf, object streams (s) | ratio |"
echo "|---|---|---|---|---|---|"
ours=$(mean "$tool merge merged.pdf ${inputs[*]}")
q=$(mean "qpdf --empty --pages ${inputs[*]} -- q.pdf")
qo=$(mean "qpdf --object-streams=generate --empty --pages ${inputs[*]} -- q.pdf")
row "merge 20 x 100 pages" "$ours" "$q" "$qo"

for limit in ${LIMITS:-100000 20000 500000}; do
  rm -rf ours qp && mkdir -p qp
  read -r _ parts _ longest < <("$tool" split d2000.pdf "$limit" ours)
  qpdf --check ours/part-1.pdf >/dev/null
  ours=$(mean "$tool split d2000.pdf $limit ours")
  q=$(mean "qpdf --split-pages=$longest d2000.pdf qp/part-%d.pdf")
  qo=$(mean "qpdf --object-streams=generate --split-pages=$longest d2000.pdf qp/part-%d.pdf")
  row "split 2,000 pages, limit $limit B ($parts parts, up to $longest pages)" "$ours" "$q" "$qo"
done
