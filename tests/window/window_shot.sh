#!/usr/bin/env bash
# Runs window_shot on a real X server (Xvfb) of the given screen size.
# Usage: window_shot.sh <window_shot> <WxH> <RM4620|RM4620U> <mode> <out.png> [reference.png]
# Extra environment (QT_SCALE_FACTOR) passes through.
set -euo pipefail
shot="$1" screen="$2"
shift 2
mkdir -p "$(dirname "$3")"
source "$(dirname "${BASH_SOURCE[0]}")/../support/on_xvfb.sh"
on_xvfb "$screen" timeout 60 "$shot" "$@"
