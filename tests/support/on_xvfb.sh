# Shared by the test scripts that run a program on a real X server (Xvfb).
# Source it after `set -euo pipefail`. It gives:
#   work                         a temporary directory, removed at exit
#   stop_at_exit PID...          processes ended (SIGTERM) at exit
#   start_simulator SIM ARGS...  rm4620-sim serving $work/line; its output in
#                                $work/sim.log
#   on_xvfb WxH COMMAND...       COMMAND on a new Xvfb screen of that size

work="$(mktemp -d)"
children=()

end_children() {
  local pid
  for pid in "${children[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap end_children EXIT

stop_at_exit() {
  children+=("$@")
}

# The simulator stands for instruments that answer in time whatever the PC
# does: it gets the lowest real-time priority, or a higher niceness, where
# the system allows it.
start_simulator() {
  local sim="$1"
  shift
  "$sim" --link "$work/line" "$@" >"$work/sim.log" 2>&1 &
  local pid=$!
  stop_at_exit $pid
  local _
  for _ in $(seq 200); do
    if [ -L "$work/line" ]; then
      # Raised once it serves, as the tests' launcher does: not through a
      # sanitized build's start-up, which would hold up other simulators.
      chrt --rr -p 1 $pid >/dev/null 2>&1 || renice -n -10 -p $pid >/dev/null 2>&1 || true
      return 0
    fi
    sleep 0.05
  done
  echo "the simulator did not start:" >&2
  cat "$work/sim.log" >&2
  return 1
}

# libxkbcommon-x11 hands strndup a keymap name that is not NUL-terminated;
# strict string checks take that bounded read for an overflow.
on_xvfb() {
  local screen="$1"
  shift
  local asan="${ASAN_OPTIONS:-}"
  if [[ -n "$asan" ]]; then
    asan="${asan//strict_string_checks=1/strict_string_checks=0}"
  fi
  ASAN_OPTIONS="$asan" xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" \
    env QT_QPA_PLATFORM=xcb "$@"
}
