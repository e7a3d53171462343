#!/usr/bin/env bash
# Takes a picture of a program's window as a real X server shows it, then
# checks the picture. Usage: screenshot.sh <program> <out.png> <checker>
set -euo pipefail
program="$1" png="$2" checker="$3"
mkdir -p "$(dirname "$png")"
rm -f "$png"
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb RM4620_SCREENSHOT="$png" timeout 60 "$program"
"$checker" "$png"
echo "screenshot: $png"
