#!/usr/bin/env bash
# The whole program as a user starts it, beside GNOME's document viewer, on
# one X server (run it under scripts/gui-test.sh): each round launches every
# viewer in turn on the same document, at the same window size, through
# zv-bench-launch (launch to page 1 drawn sharp, by polling the screen; RSS
# once the process is idle; then the scroll bar dragged from the first page
# to the last; peak RSS and the CPU of the whole run). Rounds alternate the
# viewers so the machine's load falls on all of them alike; the table gives
# medians. Ours runs with the renderer it chooses by itself (cairo where GL
# would be drawn in software, as on this X server), then forced to GL with
# GSK_RENDERER=gl, first with an empty shader cache as on a first start,
# then with the cache a start leaves, and forced to cairo. Then the home
# page alone, to its first frame.
#   bash bench/view/launch.sh BUILD_DIR DOC.pdf
# OTHER=path/to/zorvia adds another build of ours to the same rounds (say,
# main's, to compare a change); LAUNCH_ROUNDS and DRAG_SECONDS change the
# rounds (3) and the drag (20 s).
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
doc="${2:?document}"
probe="$build/bench/view/zv-bench-launch"
app="$build/zv-app/zorvia"
other="${OTHER:-}"
rounds="${LAUNCH_ROUNDS:-3}"
drag="${DRAG_SECONDS:-20}"
size=1200x860  # our window's default size
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
warm="$work/warm-cache"
mkdir -p "$warm"

have_evince=0
command -v evince >/dev/null && have_evince=1

fresh() { mktemp -d "$work/fresh-XXXX"; }

# One run: label, then the command; its key=value line goes to the label's file.
measure() {
  local label=$1 cache=$2
  shift 2
  # A data folder of its own: no viewer remembers the last page or lists
  # the document as recent in the next run.
  if XDG_DATA_HOME="$(fresh)" XDG_CACHE_HOME="$cache" "$probe" --size "$size" --drag 8 --drag-top 120 \
    --drag-seconds "$drag" -- "$@" >>"$work/$label" 2>>"$work/errors"; then
    :
  else
    echo "    $label failed" >&2
  fi
}
home() {
  local label=$1 cache=$2
  shift 2
  XDG_DATA_HOME="$(fresh)" XDG_CACHE_HOME="$cache" "$probe" --marker 11,122,82 --tolerance 6 \
    --run 60 -- "$@" >>"$work/$label" 2>>"$work/errors" || echo "    $label failed" >&2
}

# Starts that fill the warm cache, not counted.
for a in "$app" $other; do
  XDG_CACHE_HOME="$warm" "$probe" -- "$a" "$doc" >/dev/null 2>&1 || true
  XDG_CACHE_HOME="$warm" "$probe" --marker 11,122,82 --tolerance 6 --run 60 -- "$a" \
    >/dev/null 2>&1 || true
done

for _ in $(seq 1 "$rounds"); do
  [ "$have_evince" = 1 ] && measure evince "$warm" evince "$doc"
  measure chosen "$warm" "$app" "$doc"
  GSK_RENDERER=gl measure gl-cold "$(fresh)" "$app" "$doc"
  GSK_RENDERER=gl measure gl-warm "$warm" "$app" "$doc"
  GSK_RENDERER=cairo measure cairo "$warm" "$app" "$doc"
  home home-chosen "$warm" "$app"
  GSK_RENDERER=gl home home-gl-cold "$(fresh)" "$app"
  GSK_RENDERER=gl home home-gl-warm "$warm" "$app"
  GSK_RENDERER=cairo home home-cairo "$warm" "$app"
  if [ -n "$other" ]; then
    measure other-chosen "$warm" "$other" "$doc"
    GSK_RENDERER=gl measure other-gl-cold "$(fresh)" "$other" "$doc"
    GSK_RENDERER=gl measure other-gl-warm "$warm" "$other" "$doc"
    GSK_RENDERER=cairo measure other-cairo "$warm" "$other" "$doc"
    home other-home-chosen "$warm" "$other"
    GSK_RENDERER=gl home other-home-gl-cold "$(fresh)" "$other"
    GSK_RENDERER=gl home other-home-gl-warm "$warm" "$other"
    GSK_RENDERER=cairo home other-home-cairo "$warm" "$other"
  fi
done

# The median of one key over a label's runs.
median() {
  [ -s "$work/$1" ] || { echo "-"; return; }
  tr ' ' '\n' <"$work/$1" | sed -n "s/^$2=//p" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                              else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.0f", k / 1024 }'; }
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-";
                                   else printf "%.2f", a / b }'
}

echo "Whole process, ${rounds} alternating rounds (medians), window ${size}, drag of the scroll bar"
echo "from page 1 to page 1000 in ${drag} s; ratios against evince of the same rounds."
echo
echo "| viewer | launch → page 1 (ms) | ratio | RSS after open (MiB) | ratio | peak RSS after the drag (MiB) | ratio | CPU of the run (s) | ratio |"
echo "|---|---|---|---|---|---|---|---|---|"
ev_first=$(median evince first_ms)
ev_open=$(median evince rss_open_kb)
ev_hwm=$(median evince hwm_kb)
ev_cpu=$(median evince cpu_s)
row() {
  local name=$1 label=$2 first open hwm cpu
  first=$(median "$label" first_ms)
  open=$(median "$label" rss_open_kb)
  hwm=$(median "$label" hwm_kb)
  cpu=$(median "$label" cpu_s)
  echo "| $name | $first | $(ratio "$first" "$ev_first") | $(mib "$open") | $(ratio "$open" "$ev_open") |" \
    "$(mib "$hwm") | $(ratio "$hwm" "$ev_hwm") | $cpu | $(ratio "$cpu" "$ev_cpu") |"
}
[ "$have_evince" = 1 ] && row "evince $(evince --version 2>/dev/null | awk '{ print $NF }')" evince
row "ours, the renderer it chooses" chosen
row "ours, GSK_RENDERER=gl, first start" gl-cold
row "ours, GSK_RENDERER=gl, later starts" gl-warm
row "ours, GSK_RENDERER=cairo" cairo
if [ -n "$other" ]; then
  row "other build, the renderer it chooses" other-chosen
  row "other build, GL, first start" other-gl-cold
  row "other build, GL, later starts" other-gl-warm
  row "other build, cairo" other-cairo
fi
[ "$have_evince" = 1 ] || echo "(evince is not installed: no peer row)"
echo
echo "Home page alone, launch → first frame:"
echo
echo "| build | its own choice (ms) | GL, first start (ms) | GL, later starts (ms) | cairo (ms) | RSS, GL later starts (MiB) | RSS, cairo (MiB) |"
echo "|---|---|---|---|---|---|---|"
home_row() {
  echo "| $1 | $(median "${2}home-chosen" first_ms) | $(median "${2}home-gl-cold" first_ms) | $(median "${2}home-gl-warm" first_ms) |" \
    "$(median "${2}home-cairo" first_ms) | $(mib "$(median "${2}home-gl-warm" rss_open_kb)") |" \
    "$(mib "$(median "${2}home-cairo" rss_open_kb)") |"
}
home_row ours ""
[ -n "$other" ] && home_row "other build" "other-"
if [ -s "$work/errors" ]; then
  grep -v -e 'dbus-daemon' -e '^$' "$work/errors" | sort | uniq -c | sed 's/^/    /' >&2 || true
fi
