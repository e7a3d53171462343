#!/usr/bin/env bash
# Takes a picture of a program's window as a real X server shows it, then
# checks the picture. Usage: screenshot.sh <program> <out.png> <checker>
set -euo pipefail
program="$1" png="$2" checker="$3"
mkdir -p "$(dirname "$png")"
rm -f "$png"
source "$(dirname "${BASH_SOURCE[0]}")/../support/on_xvfb.sh"
on_xvfb 1280x800 env RM4620_SCREENSHOT="$png" timeout 60 "$program"
"$checker" "$png"
echo "screenshot: $png"
