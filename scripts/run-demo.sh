#!/usr/bin/env bash
# The command line's main job on sample documents that the build makes:
# compress, merge, extract-text and to-images, then where the outputs went.
#   bash scripts/run-demo.sh [BUILD_DIR]
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
zorvia="$build/zv-app/zorvia"
sample="$build/zv-app/zv-sample-pdf"
for tool in "$zorvia" "$sample"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/out"
"$sample" "$demo/sample.pdf" 6 "Zorvia sample" || exit 1
"$sample" "$demo/appendix.pdf" 2 "Appendix" || exit 1
echo "Sample documents: $demo/sample.pdf (6 pages), $demo/appendix.pdf (2 pages)"

status=0
step() {  # title, then the command's arguments
  local title="$1"
  shift
  echo
  echo "== $title: zorvia $*"
  "$zorvia" "$@" || status=1
}
cd "$demo"
step "compress" compress -o out sample.pdf
step "merge" merge -o out sample.pdf appendix.pdf
step "extract-text" extract-text -o out sample.pdf
step "to-images" to-images -o out sample.pdf

echo
echo "Outputs are in $demo/out:"
ls -l "$demo/out"
for folder in "$demo"/out/*/; do
  [ -d "$folder" ] && echo "$folder: $(ls "$folder" | wc -l) images"
done
exit $status
