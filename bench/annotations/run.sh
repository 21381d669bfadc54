#!/usr/bin/env bash
# Times the annotation group counts and the removal of comments on a page
# whose /Annots lists one 40-key note 300,000 times (1.8 MB), with the
# flatten scan of the same file and a plain qpdf rewrite beside them, and
# reports each one's peak memory.
#   bash bench/annotations/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/annotations/zv-bench-annotations"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
for cmd in qpdf hyperfine /usr/bin/time; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
RUNS="${RUNS:-5}"
ENTRIES="${ENTRIES:-300000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tool" fixture "$ENTRIES" 40 repeat.pdf
size=$(stat -c %s repeat.pdf)

# Sanity: the counts see one note, and the removal leaves a valid file.
[ "$("$tool" count repeat.pdf)" = "1 comments, 1 in all" ]
"$tool" remove repeat.pdf out.pdf
qpdf --check out.pdf >/dev/null

mean() {
  hyperfine -N -w 1 -r "$RUNS" --export-csv t.csv "$1" >/dev/null 2>&1
  tail -n 1 t.csv | cut -d, -f2
}
peak_mb() {
  /usr/bin/time -f %M -o m.txt "$@" >/dev/null 2>&1
  awk '{ printf "%.0f", $1 / 1024 }' m.txt
}
row() {
  local label=$1
  shift
  printf '| %s | %.3f | %s |\n' "$label" "$(mean "$*")" "$(peak_mb "$@")"
}

echo "| task, $ENTRIES entries of one note ($size bytes) | time (s) | peak memory (MB) |"
echo "|---|---|---|"
row "count annotation groups" "$tool" count repeat.pdf
row "remove comments" "$tool" remove repeat.pdf out.pdf
row "flatten scan" "$tool" scan repeat.pdf
row "qpdf rewrite (peer)" qpdf repeat.pdf q.pdf
