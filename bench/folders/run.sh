#!/usr/bin/env bash
# Times one poll of a watched folder of 20,000 entries (half of them PDFs)
# against find listing its PDFs:
#   find DIR -maxdepth 1 -type f -iname '*.pdf'
#   bash bench/folders/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/folders/zv-bench-folders"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "missing hyperfine" >&2; exit 1; }
RUNS="${RUNS:-5}"
ENTRIES="${ENTRIES:-20000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$tool" fixture "$work/in" "$ENTRIES"
# Sanity: both see the same PDFs.
[ "$("$tool" scan "$work/in" | cut -d' ' -f1)" = \
  "$(find "$work/in" -maxdepth 1 -type f -iname '*.pdf' | wc -l)" ]

mean() {
  hyperfine -N -w 1 -r "$RUNS" --export-csv "$work/t.csv" "$1" >/dev/null 2>&1
  tail -n 1 "$work/t.csv" | cut -d, -f2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

f=$(mean "find $work/in -maxdepth 1 -type f -iname *.pdf")
echo "| task ($ENTRIES entries) | ours (s) | find (s) | ratio |"
echo "|---|---|---|---|"
for what in snapshot scan; do
  ours=$(mean "$tool $what $work/in")
  printf '| %s | %.4f | %.4f | %s |\n' "$what" "$ours" "$f" "$(ratio "$ours" "$f")"
done
