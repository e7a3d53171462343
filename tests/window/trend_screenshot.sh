#!/usr/bin/env bash
# A live trend on a real X server (Xvfb): the simulator, RM4620 connected to
# it with automatic refreshing, and a trend window opened by a double-click.
# Usage: trend_screenshot.sh <trend_shot> <rm4620-sim> <out.png>
set -euo pipefail
shot="$1" sim="$2" png="$3"
mkdir -p "$(dirname "$png")"
rm -f "$png"
work="$(mktemp -d)"
"$sim" --link "$work/line" --seed 3 >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill -TERM "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  [ -L "$work/line" ] && break
  sleep 0.1
done
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
fi
xvfb-run -a -s "-screen 0 1920x700x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb timeout 60 "$shot" "$png" --port "$work/line" --connect --auto-refresh
[ -s "$png" ]
echo "screenshot: $png"
