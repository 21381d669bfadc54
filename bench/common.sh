# Shared by the benchmarks' run.sh scripts (sourced). The timing helpers work in
# $work, with $RUNS runs per command.

# Sets build, zorvia (the program) and sample (the sample document maker)
# for a build directory.
use_build() {
  build="$(cd "$1" && pwd)"
  zorvia="$build/zv-app/zorvia"
  sample="$build/zv-app/zv-sample-pdf"
}

# Stops unless every path given is an executable of the build.
need_programs() {
  for tool; do
    [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
  done
}
# Stops unless every command given is on PATH.
need_commands() {
  for cmd; do
    command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
  done
}
# Stops unless /usr/bin/time is there, which gives the peak memory.
need_time() {
  [ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)" >&2; exit 1; }
}

# Mean wall time in seconds of one command line, from hyperfine; out/ and qp/
# in $work are emptied before each run and made afresh.
mean() {
  hyperfine -N -w 1 -r "$RUNS" --prepare "rm -rf $work/out $work/qp" \
    --export-csv t.csv "bash -c 'mkdir -p out qp && $1'" >/dev/null 2>&1
  tail -n 1 t.csv | cut -d, -f2
}

# Peak resident memory in MiB of one run of a command line (/usr/bin/time).
peak() {
  rm -rf out qp && mkdir -p out qp
  /usr/bin/time -f %M -o mem.txt bash -c "$1" >/dev/null 2>&1
  awk '{ printf "%.0f", $1 / 1024 }' mem.txt
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The table of zorvia against its peers, in $table. zorvia flushes every output
# to disk before it reports it; the peers do not, so each peer is also timed
# followed by "sync" of what it wrote (into qp/). With "peak", the table also
# has the peak memory of both.
#   start_table [peak]
#   row TASK PEER-NAME OUR-COMMAND PEER-COMMAND
start_table() {
  table_peak="${1:-}"
  if [ -n "$table_peak" ]; then
    echo "| task | peer | zorvia (s) | peer (s) | ratio | peer + sync (s) | ratio | zorvia peak (MiB) | peer peak (MiB) | ratio |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
  else
    echo "| task | peer | zorvia (s) | peer (s) | ratio | peer + sync (s) | ratio |"
    echo "|---|---|---|---|---|---|---|"
  fi >"$table"
}
row() {
  local ours peer synced
  ours=$(mean "$3")
  peer=$(mean "$4")
  synced=$(mean "$4 && sync qp/*")
  printf '| %s | `%s` | %.3f | %.3f | %s | %.3f | %s |' "$1" "$2" "$ours" "$peer" \
    "$(ratio "$ours" "$peer")" "$synced" "$(ratio "$ours" "$synced")" >>"$table"
  if [ -n "$table_peak" ]; then
    local ours_mem peer_mem
    ours_mem=$(peak "$3")
    peer_mem=$(peak "$4")
    printf ' %s | %s | %s |' "$ours_mem" "$peer_mem" "$(ratio "$ours_mem" "$peer_mem")" >>"$table"
  fi
  echo >>"$table"
}

# Replaces the table between "<!-- NAME results -->" and
# "<!-- end NAME results -->" in bench/README.md with the file TABLE.
#   keep_in_notes NAME TABLE
keep_in_notes() {
  local readme
  readme="$(dirname "${BASH_SOURCE[0]}")/README.md"
  [ -f "$readme" ] && grep -q "<!-- $1 results -->" "$readme" || return 0
  {
    sed "/<!-- $1 results -->/q" "$readme"
    echo
    cat "$2"
    echo
    sed -n "/<!-- end $1 results -->/,\$p" "$readme"
  } >"$readme.new"
  mv "$readme.new" "$readme"
}
