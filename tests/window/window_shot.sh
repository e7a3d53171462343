#!/usr/bin/env bash
# Runs window_shot on a real X server (Xvfb) of the given screen size.
# Usage: window_shot.sh <window_shot> <WxH> <RM4620|RM4620U> <mode> <out.png> [reference.png]
# Extra environment (QT_SCALE_FACTOR) passes through.
set -euo pipefail
shot="$1" screen="$2"
shift 2
mkdir -p "$(dirname "$3")"
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
fi
xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" env QT_QPA_PLATFORM=xcb timeout 60 "$shot" "$@"
