#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each for a bounded time, several at
# once. Each target starts from the generated seeds (PDF or image files),
# its committed regression inputs and the corpus it grew in earlier runs.
#
#   fuzz/run.sh BUILD_DIR SECONDS PARALLEL [TARGET...]
#
# Limits per input: 10 s and 2 GiB. A crash, leak, timeout or memory overrun
# fails the run; the input is left in OUT/artifacts/TARGET/, where OUT is
# $FUZZ_OUT or BUILD_DIR/fuzz-out.
set -uo pipefail

build=$1
seconds=$2
parallel=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_OUT:-$build/fuzz-out}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

mkdir -p "$out/seeds" "$out/logs"
"$build/fuzz/zv_fuzz_seeds" "$out/seeds" >/dev/null || exit 1

run_one() {
  local name=$1
  local corpus=$out/corpus/$name artifacts=$out/artifacts/$name/ regressions=$here/regressions/$name
  # A target marked "// seeds: KIND" (images, pkcs12) reads those seeds, the
  # others PDFs.
  local kind
  kind=$(sed -n 's|^// seeds: ||p' "$here/targets/$name.cpp" | head -n 1)
  local seeds=$out/seeds/${kind:-pdf}
  mkdir -p "$corpus" "$artifacts" "$regressions"
  # Leaks and UBSan reports end the run like crashes.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0 \
    LSAN_OPTIONS=suppressions=$here/../scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "$seeds" "$regressions" >"$out/logs/$name.log" 2>&1
  local status=$?
  local runs cov ft
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/logs/$name.log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$out/logs/$name.log" | tail -1 | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' "$out/logs/$name.log" | tail -1 | grep -o '[0-9]*')
  if [ $status -eq 0 ]; then
    echo "fuzz $name: ok, ${runs:-0} runs in ${seconds} s, cov ${cov:-?}, ft ${ft:-?}"
  else
    echo "fuzz $name: FAILED (status $status), see $out/logs/$name.log"
    grep -m3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$out/logs/$name.log" | sed 's/^/  /'
  fi
  return $status
}
export -f run_one
export out here build seconds

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}' >"$out/summary.txt"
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
