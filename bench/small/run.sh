#!/usr/bin/env bash
# The files people handle most: start-up and every command of the zorvia
# program on 1-, 2- and 30-page documents beside its fastest peer, and split
# by size on real content beside qpdf's split, with peak memory:
#   start-up       zorvia --version            vs  qpdf --version
#   compress       the compacting re-save      vs  qpdf --object-streams=generate --recompress-flate
#   merge          two copies of the file      vs  qpdf --empty --pages
#   extract-text                               vs  pdftotext
#   to-images      150 dpi PNG                 vs  mutool draw -r 150
#   split by size  real pages, 300,000 B parts vs  qpdf --split-pages=N
# Shapes: plain text pages from zv-sample-pdf, and real pages (a manual set
# with TeX, figures and tables) cut from the PDFs Debian installs in
# /usr/share/doc when they are there. Times are paired, alternating runs
# (bench/support/paired.py; RUNS pairs, default 11): the median of each and
# the median of the per-pair ratios. Peak memory is the maximum resident set
# of one run (/usr/bin/time). zorvia flushes each output to disk (fsync);
# the peers do not, and are timed without it.
# BEFORE=BUILD_DIR adds the times of another build's zorvia, for a change's
# before and after.
#   bash bench/small/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../common.sh
source "$here/../common.sh"
use_build "${1:?build directory}"
pagetree="$build/bench/pagetree/zv-bench-pagetree"
need_programs "$zorvia" "$sample" "$pagetree"
need_commands qpdf pdftotext mutool python3
need_time
RUNS="${RUNS:-11}"
before="${BEFORE:+$(cd "$BEFORE" && pwd)}"
paired="$here/../support/paired.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p out qp

shapes=()
for n in 1 2 30; do
  "$sample" "text$n.pdf" "$n" "Benchmark" >/dev/null
  shapes+=("text$n.pdf:$n text pages")
done
real=()
for doc in /usr/share/doc/libtasn1-doc/libtasn1.pdf /usr/share/doc/shared-mime-info/*.pdf; do
  [ -f "$doc" ] && real+=("$doc")
done
if [ "${#real[@]}" -gt 0 ]; then
  for n in 1 2 30; do
    qpdf --empty --pages "${real[0]}" "1-$n" -- "real$n.pdf" 2>/dev/null ||
      qpdf --empty --pages "${real[0]}" -- "real$n.pdf"
    shapes+=("real$n.pdf:$n real pages")
  done
fi

# median seconds of ours, of the peer, median ratio (and before, if asked)
pair() {
  python3 "$paired" "$RUNS" "rm -rf out qp && mkdir -p out qp" -- "$@"
}
peak() {
  rm -rf out qp && mkdir -p out qp
  /usr/bin/time -f %M -o mem.txt "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' mem.txt
}

table="$work/table.md"
if [ -n "$before" ]; then
  echo "| task | peer | zorvia (s) | peer (s) | ratio | before (s) | before ratio | zorvia peak (MiB) | peer peak (MiB) | ratio | before peak (MiB) |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
else
  echo "| task | peer | zorvia (s) | peer (s) | ratio | zorvia peak (MiB) | peer peak (MiB) | ratio |"
  echo "|---|---|---|---|---|---|---|---|"
fi >"$table"

# row TASK PEER-NAME -- OURS... -- PEER...   (OURS starts with the program)
row() {
  local task="$1" peer_name="$2"
  shift 3
  local split ours=() peer=()
  for ((split = 1; split <= $#; split++)); do [ "${!split}" = -- ] && break; done
  ours=("${@:1:split-1}")
  peer=("${@:split+1}")
  read -r t_ours t_peer r < <(pair "${ours[@]}" -- "${peer[@]}")
  local m_ours m_peer
  m_ours=$(peak "${ours[@]}")
  m_peer=$(peak "${peer[@]}")
  if [ -n "$before" ]; then
    # The same program of the other build.
    local old=("$before/${ours[0]#"$build"/}" "${ours[@]:1}") t_old r_old m_old
    read -r t_old _ r_old < <(pair "${old[@]}" -- "${peer[@]}")
    m_old=$(peak "${old[@]}")
    printf '| %s | `%s` | %.4f | %.4f | %s | %.4f | %s | %s | %s | %s | %s |\n' "$task" "$peer_name" \
      "$t_ours" "$t_peer" "$r" "$t_old" "$r_old" "$m_ours" "$m_peer" "$(ratio "$m_ours" "$m_peer")" \
      "$m_old" >>"$table"
  else
    printf '| %s | `%s` | %.4f | %.4f | %s | %s | %s | %s |\n' "$task" "$peer_name" "$t_ours" \
      "$t_peer" "$r" "$m_ours" "$m_peer" "$(ratio "$m_ours" "$m_peer")" >>"$table"
  fi
}

row "start-up" "qpdf --version" -- "$zorvia" --version -- qpdf --version
for shape in "${shapes[@]}"; do
  file="${shape%%:*}"
  label="${shape#*:}"
  row "compress, $label" "qpdf --recompress-flate" -- "$zorvia" compress -o out "$file" -- \
    qpdf --object-streams=generate --recompress-flate "$file" qp/out.pdf
  row "merge 2 x $label" "qpdf --empty --pages" -- "$zorvia" merge -o out "$file" "$file" -- \
    qpdf --empty --pages "$file" "$file" -- qp/merged.pdf
  row "extract-text, $label" "pdftotext" -- "$zorvia" extract-text -o out "$file" -- \
    pdftotext "$file" qp/out.txt
  row "to-images, $label" "mutool draw -r 150" -- "$zorvia" to-images -o out "$file" -- \
    mutool draw -q -r 150 -o qp/page-%d.png "$file"
done

# Split by size on real content: the real documents joined 40 times over
# (about 2,100 pages whose fonts change from one document to the next).
if [ "${#real[@]}" -gt 0 ]; then
  joined=()
  for _ in $(seq 40); do joined+=("${real[@]}"); done
  qpdf --empty --pages "${joined[@]}" -- realsplit.pdf
  pages=$(qpdf --show-npages realsplit.pdf)
  read -r _ parts _ longest < <("$pagetree" split realsplit.pdf 300000 out)
  rm -rf out && mkdir -p out
  row "split by size, $pages real pages, 300,000 B ($parts parts, up to $longest pages)" \
    "qpdf --split-pages=$longest" -- "$pagetree" split realsplit.pdf 300000 out -- \
    qpdf --split-pages="$longest" realsplit.pdf qp/part-%d.pdf
fi

cat "$table"
keep_in_notes small "$table"
