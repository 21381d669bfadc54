#!/usr/bin/env bash
# Times flattening a 200-page form (20 text fields and 20 notes a page, all
# with appearances) against `qpdf --flatten-annotations=all` on the same file.
# qpdf is timed with its defaults and with object streams, the output form
# our save convention always writes.
#   bash bench/flatten/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/flatten/zv-bench-flatten"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
for cmd in qpdf hyperfine pdfinfo; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
RUNS="${RUNS:-5}"
PAGES="${PAGES:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tool" fixture "$PAGES" form.pdf

# Sanity: both outputs are valid and keep every page.
"$tool" flatten form.pdf ours.pdf >/dev/null
qpdf --flatten-annotations=all form.pdf q.pdf
for f in ours.pdf q.pdf; do
  qpdf --check "$f" >/dev/null
  [ "$(pdfinfo "$f" | awk '/^Pages:/ { print $2 }')" = "$PAGES" ]
done

mean() {
  hyperfine -N -w 1 -r "$RUNS" --export-csv t.csv "$1" >/dev/null 2>&1
  tail -n 1 t.csv | cut -d, -f2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours=$(mean "$tool flatten form.pdf ours.pdf")
q=$(mean "qpdf --flatten-annotations=all form.pdf q.pdf")
qo=$(mean "qpdf --flatten-annotations=all --object-streams=generate form.pdf q.pdf")
echo "| task | ours (s) | qpdf (s) | ratio | qpdf, object streams (s) | ratio |"
echo "|---|---|---|---|---|---|"
printf '| flatten %s pages, %s fields and %s notes | %.3f | %.3f | %s | %.3f | %s |\n' \
  "$PAGES" "$((PAGES * 20))" "$((PAGES * 20))" "$ours" "$q" "$(ratio "$ours" "$q")" "$qo" \
  "$(ratio "$ours" "$qo")"
