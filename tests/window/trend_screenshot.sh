#!/usr/bin/env bash
# A live trend on a real X server (Xvfb): the simulator, RM4620 connected to
# it with automatic refreshing, and a trend window opened by a double-click.
# Usage: trend_screenshot.sh <trend_shot> <rm4620-sim> <out.png>
set -euo pipefail
shot="$1" sim="$2" png="$3"
mkdir -p "$(dirname "$png")"
rm -f "$png"
source "$(dirname "${BASH_SOURCE[0]}")/../support/on_xvfb.sh"
start_simulator "$sim" --seed 3
on_xvfb 1920x700 timeout 60 "$shot" "$png" --port "$work/line" --connect --auto-refresh
[ -s "$png" ]
echo "screenshot: $png"
