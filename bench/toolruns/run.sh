#!/usr/bin/env bash
# Tool runs through the window on two 1,000-page documents (letter pages of
# text; the same with a small image of its own on each page) in the real window under Xvfb
# (1280 x 1024, GSK's cairo renderer): rotate every page, merge a copy of the
# document after it, and split it by size, plan and save. Each run starts at
# the press of the tool page's button and ends when the status line spoke and
# the view shows the new content (a frame drawn wholly from the canvas's
# caches after the reload; the rail's thumbnails in view drawn again). Each
# run is paired with qpdf doing the same job, in alternating order. Prints a
# Markdown table of medians over RUNS pairs (default 5) and the load.
#   bash bench/toolruns/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../common.sh
source "$here/../common.sh"
use_build "${1:?build directory}"
tool="$build/bench/toolruns/zv-bench-toolruns"
need_programs "$tool"
need_commands qpdf Xvfb
RUNS="${RUNS:-5}"
MEGABYTES="${MEGABYTES:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$tool" fixture 1000 "$work/text.pdf" text
"$tool" fixture 1000 "$work/images.pdf"

echo "Load before: $(uptime | sed 's/.*load average: //')"
status=0
for doc in text images; do
  cp "$work/$doc.pdf" "$work/other.pdf"
  echo
  case $doc in
    text) echo "Document: 1000 letter pages of text, $(stat -c %s "$work/$doc.pdf") bytes; merged with a copy of itself." ;;
    images) echo "Document: 1000 letter pages of text and a 48 x 48 image each, $(stat -c %s "$work/$doc.pdf") bytes; merged with a copy of itself." ;;
  esac
  echo
  echo "| run | peer | status line (ms) | canvas settled (ms) | rail settled (ms) | done (ms) | peer (ms) | ratio | undo settled (ms) |"
  echo "|---|---|---|---|---|---|---|---|---|"
  GSK_RENDERER="${GSK_RENDERER:-cairo}" bash "$root/scripts/gui-test.sh" "$tool" run \
    "$work/$doc.pdf" "$work/other.pdf" "$work" "$RUNS" "$MEGABYTES" 2>"$work/err" ||
    { status=$?; sed 's/^/    /' "$work/err" >&2; }
done
echo
echo "Load after: $(uptime | sed 's/.*load average: //')"
exit $status
