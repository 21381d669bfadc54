#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each for a bounded time, several at
# once. Each target's corpus is first minimised (-merge=1) from the generated
# seeds of its kind, its committed regression inputs and the corpus it grew
# in earlier runs; the run then starts from that corpus (and replays the
# regression inputs, which a merge would pass over if they crashed).
#
#   fuzz/run.sh BUILD_DIR SECONDS PARALLEL [TARGET...]
#
# Limits per input: 10 s and 2 GiB. A crash, leak, timeout or memory overrun
# fails the run; the input is left in OUT/artifacts/TARGET/, where OUT is
# $FUZZ_OUT or BUILD_DIR/fuzz-out. PDF inputs are cut at FUZZ_PDF_MAX_LEN
# bytes (default 4096): every finding so far fitted in less, and longer
# inputs mostly cost the object model's time.
set -uo pipefail

build=$1
seconds=$2
parallel=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_OUT:-$build/fuzz-out}
pdf_max_len=${FUZZ_PDF_MAX_LEN:-4096}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

mkdir -p "$out/seeds" "$out/logs"
"$build/fuzz/zv_fuzz_seeds" "$out/seeds" >/dev/null || exit 1

run_one() {
  local name=$1
  local corpus=$out/corpus/$name artifacts=$out/artifacts/$name/ regressions=$here/regressions/$name
  # A target marked "// seeds: KIND" (images, pkcs12, json) reads those
  # seeds, the others PDFs.
  local kind
  kind=$(sed -n 's|^// seeds: ||p' "$here/targets/$name.cpp" | head -n 1)
  kind=${kind:-pdf}
  local seeds=$out/seeds/$kind
  local options=()
  case $kind in
    pdf) options=(-max_len="$pdf_max_len" -dict="$here/pdf.dict") ;;
    json) options=(-max_len=4096 -dict="$here/json.dict") ;;
  esac
  mkdir -p "$corpus" "$artifacts" "$regressions"
  # Leaks and UBSan reports end the run like crashes. Allocation stacks and
  # a large quarantine cost more than half of the time of the PDF targets,
  # whose libraries allocate for every object; a fault found is replayed
  # with full reports (fuzz_regressions in the sanitizer build).
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0:malloc_context_size=0:quarantine_size_mb=32
  export LSAN_OPTIONS=suppressions=$here/../scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  local fuzzer=$build/fuzz/fuzz_$name log=$out/logs/$name.log
  local merged=$out/corpus/$name.merged
  rm -rf "$merged"
  mkdir -p "$merged"
  "$fuzzer" -merge=1 "${options[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$artifacts" "$merged" "$corpus" "$seeds" "$regressions" >"$log" 2>&1
  local status=$?
  if [ $status -eq 0 ]; then
    rm -rf "$corpus" && mv "$merged" "$corpus"
    local inputs
    inputs=$(find "$corpus" -type f | wc -l)
    "$fuzzer" -max_total_time="$seconds" "${options[@]}" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "$regressions" >>"$log" 2>&1
    status=$?
  fi
  local runs cov ft rss
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  if [ $status -eq 0 ]; then
    echo "fuzz $name: ok, ${runs:-0} runs in ${seconds} s ($((${runs:-0} / seconds))/s)," \
      "cov ${cov:-?}, ft ${ft:-?}, seeds merged to ${inputs:-?}, peak ${rss:-?} MB"
  else
    echo "fuzz $name: FAILED (status $status), see $log"
    grep -m3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | sed 's/^/  /'
  fi
  return $status
}
export -f run_one
export out here build seconds pdf_max_len

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}' >"$out/summary.txt"
sort -o "$out/summary.txt" "$out/summary.txt"
cat "$out/summary.txt"
passed=$(grep -c ': ok,' "$out/summary.txt")
failed=$((${#targets[@]} - passed))
# A failing target's report comes last, where a shortened log still shows it:
# the error, the top of its stack and the input, when small, as base64.
for name in "${targets[@]}"; do
  grep -q "^fuzz $name: ok," "$out/summary.txt" && continue
  echo "--- fuzz $name"
  grep -A 14 -m 1 -E '^(==[0-9]+==ERROR|.*runtime error|ERROR: libFuzzer)' "$out/logs/$name.log" | cut -c1-200
  for input in "$out/artifacts/$name"/*; do
    [ -f "$input" ] || continue
    size=$(stat -c %s "$input")
    echo "input $(basename "$input"), $size bytes"
    [ "$size" -le 8192 ] && base64 -w 0 "$input" && echo
  done
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
