#!/usr/bin/env bash
# Everyday files on the command line: to-images at 150 dpi on one- and
# two-page files beside `mutool draw -r 150`, and extract-text beside
# `pdftotext` from one page to 400. Times are paired, alternating runs
# (bench/support/paired.py, RUNS pairs, default 11): the median of each and
# the median of the per-pair ratios. Peak memory is one run's maximum
# resident set (/usr/bin/time); for to-images the bytes of the PNGs are
# given beside mutool's and pdftoppm's of the same pages. zorvia flushes each
# output to disk (fsync); the peers do not, and are timed without it.
# BEFORE=BUILD_DIR adds the ratio of ours to that build's zorvia.
#   bash bench/cli/everyday.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../common.sh
source "$here/../common.sh"
use_build "${1:?build directory}"
need_programs "$zorvia" "$sample"
need_commands qpdf pdftotext pdftoppm mutool python3
need_time
RUNS="${RUNS:-11}"
before="${BEFORE:+$(cd "$BEFORE" && pwd)/zv-app/zorvia}"
paired="$here/../support/paired.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

manual=/usr/share/doc/libtasn1-doc/libtasn1.pdf
mime=$(ls /usr/share/doc/shared-mime-info/*.pdf 2>/dev/null | head -n 1 || true)
for n in 1 2 400; do "$sample" "text$n.pdf" "$n" "Benchmark" >/dev/null; done
images=("text1.pdf:1 text page" "text2.pdf:2 text pages")
texts=("text1.pdf:1 text page" "text2.pdf:2 text pages")
if [ -f "$manual" ]; then
  for n in 1 2 30; do qpdf --empty --pages "$manual" "1-$n" -- "real$n.pdf"; done
  cp "$manual" manual.pdf
  images+=("real1.pdf:1 real page" "real2.pdf:2 real pages")
  texts+=("real1.pdf:1 real page" "real2.pdf:2 real pages" "real30.pdf:30 real pages"
    "manual.pdf:libtasn1 manual, $(qpdf --show-npages manual.pdf) pages")
fi
if [ -n "$mime" ]; then
  cp "$mime" mime.pdf
  texts+=("mime.pdf:shared-mime-info, $(qpdf --show-npages mime.pdf) pages")
fi
texts+=("text400.pdf:400 text pages")

pair() { python3 "$paired" "$RUNS" "rm -rf out qp && mkdir -p out qp" -- "$@"; }
peak_of() {
  rm -rf out qp && mkdir -p out qp
  /usr/bin/time -f %M -o mem.txt "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' mem.txt
}
bytes_in() { find "$1" -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# row TASK LABEL -- OURS... -- PEER...
row() {
  local task="$1" label="$2" split
  shift 3
  for ((split = 1; split <= $#; split++)); do [ "${!split}" = -- ] && break; done
  local ours=("${@:1:split-1}") peer=("${@:split+1}")
  read -r t_ours t_peer r < <(pair "${ours[@]}" -- "${peer[@]}")
  local r_before="-"
  if [ -n "$before" ]; then
    read -r _ _ r_before < <(pair "${ours[@]}" -- "$before" "${ours[@]:1}")
  fi
  printf '| %s, %s | %.4f | %.4f | %s | %s | %s | %s |' "$task" "$label" "$t_ours" "$t_peer" "$r" \
    "$r_before" "$(peak_of "${ours[@]}")" "$(peak_of "${peer[@]}")"
}

echo "| task | ours (s) | peer (s) | ratio | ours / before | ours peak (MiB) | peer peak (MiB) | PNG bytes: ours | mutool | pdftoppm |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for shape in "${images[@]}"; do
  file="${shape%%:*}"
  row "to-images" "${shape#*:}" -- "$zorvia" to-images -o out "$file" -- \
    mutool draw -q -r 150 -o qp/page-%d.png "$file"
  rm -rf out qp && mkdir -p out qp pp
  "$zorvia" to-images -o out "$file" >/dev/null
  mutool draw -q -r 150 -o qp/page-%d.png "$file" 2>/dev/null
  pdftoppm -r 150 -png "$file" pp/page
  printf ' %s | %s | %s |\n' "$(bytes_in out)" "$(bytes_in qp)" "$(bytes_in pp)"
  rm -rf pp
done
for shape in "${texts[@]}"; do
  file="${shape%%:*}"
  row "extract-text" "${shape#*:}" -- "$zorvia" extract-text -o out "$file" -- \
    pdftotext "$file" qp/out.txt
  printf ' | | |\n'
done
