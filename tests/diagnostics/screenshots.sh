#!/usr/bin/env bash
# The diagnostics pictures of the guide, taken on a real X server (Xvfb) and
# checked by the program that takes them.
# Usage: screenshots.sh <diagnostics_screenshots> <output directory>
set -euo pipefail
program="$1" dir="$2"
mkdir -p "$dir"
rm -f "$dir"/diagnostics-*.png
source "$(dirname "${BASH_SOURCE[0]}")/../support/on_xvfb.sh"
on_xvfb 1280x1024 timeout 60 "$program" "$dir"
for picture in stale tooltip window; do
  [ -s "$dir/diagnostics-$picture.png" ]
done
echo "screenshots: $dir"
