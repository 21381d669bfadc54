#!/usr/bin/env bash
# Times the core operations and peak memory on documents with one huge
# object: an array of a million numbers (6 MB) in a page, in the catalog or
# as a page's /MediaBox, and a page with 200,000 annotation dictionaries
# written into its /Annots (14 MB); a plain qpdf rewrite beside them.
#   bash bench/objects/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tool="$build/bench/objects/zv-bench-objects"
[ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
for cmd in qpdf /usr/bin/time; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

kinds=(page-array catalog-array media-box direct-annotations)
ops=(merge split count remove sanitize bookmarks compact compress info)
for kind in "${kinds[@]}"; do "$tool" fixture "$kind" "$kind.pdf"; done

# One run each: wall time, peak RSS and what the operation said.
measure() {
  /usr/bin/time -f '%e %M' -o m.txt "$@" >out.txt 2>&1 || true
  read -r secs kb < <(tail -n 1 m.txt)
  printf '%.2f s / %.0f MB' "$secs" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
}
printf '| operation |'
for kind in "${kinds[@]}"; do printf ' %s (%.1f MB) |' "$kind" "$(awk -v s="$(stat -c %s "$kind.pdf")" 'BEGIN { print s / 1e6 }')"; done
printf '\n|---|'
for _ in "${kinds[@]}"; do printf -- '---|'; done
printf '\n'
for op in "${ops[@]}"; do
  printf '| %s |' "$op"
  for kind in "${kinds[@]}"; do
    cell=$(measure "$tool" "$op" "$kind.pdf")
    if grep -q '^ok$' out.txt; then cell="$cell, result"; else cell="$cell, refused"; fi
    printf ' %s |' "$cell"
  done
  printf '\n'
done
printf '| qpdf rewrite |'
for kind in "${kinds[@]}"; do printf ' %s |' "$(measure qpdf "$kind.pdf" out.pdf)"; done
printf '\n'
