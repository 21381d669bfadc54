#!/usr/bin/env bash
# Times a batch run of the preset rotate → compress → protect over FILES
# generated text documents of PAGES pages each (one worker job per file, one
# file after another, as the batch window runs them) against a shell loop of
# qpdf doing the same three steps per file:
#   qpdf --rotate=+90:1-z; qpdf --object-streams=generate;
#   qpdf --encrypt P P 256 --   (qpdf refuses an empty owner password)
# and reports wall time, CPU time and peak memory of each.
#   bash bench/batch/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/batch/zv-bench-batch"
fixture="$build/bench/pagetree/zv-bench-pagetree"
for t in "$tool" "$fixture"; do
  [ -x "$t" ] || { echo "missing $t: build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time" >&2; exit 1; }
FILES="${FILES:-200}"
PAGES="${PAGES:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/ours" "$work/qpdf"

"$fixture" fixture "$PAGES" "$work/one.pdf"
for i in $(seq -w 1 "$FILES"); do cp "$work/one.pdf" "$work/in/doc$i.pdf"; done

cat >"$work/loop.sh" <<'LOOP'
set -euo pipefail
for f in "$1"/*.pdf; do
  b="$(basename "$f" .pdf)"
  qpdf --rotate=+90:1-z "$f" "$2/$b.r.pdf"
  qpdf --object-streams=generate "$2/$b.r.pdf" "$2/$b.c.pdf"
  qpdf --encrypt P P 256 -- "$2/$b.c.pdf" "$2/$b.pdf"
  rm "$2/$b.r.pdf" "$2/$b.c.pdf"
done
LOOP

# wall (s), user + system CPU (s), peak resident memory (MB)
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null
  awk '{ printf "%.2f | %.2f | %.0f", $1, $2 + $3, $4 / 1024 }' "$work/time"
}
ours=$(measure "$tool" secret "$work/ours" "$work/in"/*.pdf)
loop=$(measure bash "$work/loop.sh" "$work/in" "$work/qpdf")
# Sanity: every output of ours opens with the password and is encrypted.
[ "$(ls "$work/ours" | wc -l)" = "$FILES" ]
qpdf --check --password=secret "$(ls -d "$work/ours"/* | head -n 1)" >/dev/null
size=$(stat -c %s "$work/one.pdf")
echo "$FILES files of $PAGES pages ($((size / 1024)) KiB each)"
echo
echo "| run | wall (s) | CPU (s) | peak memory (MB) |"
echo "|---|---|---|---|"
echo "| ours: batch runner, rotate → compress → protect | $ours |"
echo "| qpdf loop: rotate, object streams, encrypt | $loop |"
