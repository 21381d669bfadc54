#!/usr/bin/env bash
# Renders a 50-page document through the bridge and with pdftoppm; prints the
# table (see bench/README.md).
set -euo pipefail
build="$1"
status=0
"$build/bench/render/zv_render_bench" || status=$?
# 2 means the goal was missed: reported, not a failure of the run.
if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then exit "$status"; fi
