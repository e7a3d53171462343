#!/usr/bin/env bash
# Takes a picture of a program's window as a real X server shows it, then
# checks the picture. Usage: screenshot.sh <program> <out.png> <checker>
set -euo pipefail
program="$1" png="$2" checker="$3"
mkdir -p "$(dirname "$png")"
rm -f "$png"
# libxkbcommon-x11 hands strndup a keymap name that is not NUL-terminated;
# strict string checks take that bounded read for an overflow.
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
fi
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb RM4620_SCREENSHOT="$png" timeout 60 "$program"
"$checker" "$png"
echo "screenshot: $png"
