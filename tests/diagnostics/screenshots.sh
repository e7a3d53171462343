#!/usr/bin/env bash
# The diagnostics pictures of the guide, taken on a real X server (Xvfb) and
# checked by the program that takes them.
# Usage: screenshots.sh <diagnostics_screenshots> <output directory>
set -euo pipefail
program="$1" dir="$2"
mkdir -p "$dir"
rm -f "$dir"/diagnostics-*.png
# libxkbcommon-x11 hands strndup a keymap name that is not NUL-terminated;
# strict string checks take that bounded read for an overflow.
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
fi
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb timeout 60 "$program" "$dir"
for picture in stale tooltip window; do
  [ -s "$dir/diagnostics-$picture.png" ]
done
echo "screenshots: $dir"
