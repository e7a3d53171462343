#!/usr/bin/env bash
# The port settings dialog held open for five seconds while automatic
# refreshing runs against the simulator: the recording must have rows
# throughout that time, every instrument live in each.
# Usage: dialog_hold.sh <dialog_hold> <rm4620-sim> <RM4620|RM4620U>
set -euo pipefail
hold="$1" sim="$2" build="$3"
source "$(dirname "${BASH_SOURCE[0]}")/../support/on_xvfb.sh"
# RM4620 reads after fixed waits that leave little past a paced reply's time
# on the line, too little for a loaded machine's pseudo-terminal: this test
# is about the dialog, so its replies come whole.
pace=()
[ "$build" = RM4620 ] && pace=(--no-pace)
start_simulator "$sim" --seed 3 "${pace[@]}" --verbose
# A failed hold or judgement shows the simulator's side; 75 from either says
# the machine stood still during the run (see tests/support/StallWitness.h).
status=0
on_xvfb 1280x800 timeout 90 "$hold" "$build" "$work/rec.csv" \
  --port "$work/line" --connect --auto-refresh >"$work/times.txt" || status=$?
cat "$work/times.txt"
if [ "$status" -eq 0 ]; then
  /usr/bin/python3 - "$work/rec.csv" "$work/times.txt" <<'PY' || status=$?
import csv, sys
from datetime import datetime
def t(text):
    return datetime.strptime(text[:23], "%Y-%m-%dT%H:%M:%S.%f")
lines = [line.split(None, 1) for line in open(sys.argv[2])]
times = {key: value.strip() for key, value in lines if key in ("opened", "closed")}
stalls = [value.strip() for key, value in lines if key == "stall"]
opened, closed = t(times["opened"]), t(times["closed"])
rows = [r for r in csv.reader(open(sys.argv[1], encoding="utf-8")) if r and not r[0].startswith("#")]
header, rows = rows[0], rows[1:]
states = [i for i, name in enumerate(header) if name.startswith("state")]
inside = [r for r in rows if opened <= t(r[0]) <= closed]
stamps = [t(r[0]) for r in inside]
bad = [r[0] for r in inside if any(r[i] != "live" for i in states)]
gaps = [(b - a).total_seconds() for a, b in zip(stamps, stamps[1:])]
print(f"rows while open: {len(inside)}, longest gap {max(gaps, default=0):.2f} s, not live: {bad}")
# Throughout: no stretch of the open dialog, at its start and end included,
# longer than 2.5 s (under three refresh periods) without a row.
edges = [(stamps[0] - opened).total_seconds(), (closed - stamps[-1]).total_seconds()] if stamps else [9]
ok = (len(states) == 4 and (closed - opened).total_seconds() >= 5 and len(inside) >= 4
      and max(gaps + edges) < 2.5 and not bad)
if not ok:
    for stall in stalls:
        print(f"The machine stood still during this run: {stall}")
sys.exit(0 if ok else 75 if stalls else 1)
PY
fi
if [ "$status" -ne 0 ]; then
  echo "The simulator's last requests:"
  tail -n 40 "$work/sim.log"
fi
exit "$status"
