#!/usr/bin/env bash
# The test records on a real X server (Xvfb): the simulator, its DC
# instrument falling silent after a while, RM4620 connected with automatic
# refreshing, driven through its record dialog, F9 and 签发 by records_shot;
# then the database as the sqlite3 shell reads it, and the issued record as
# a plant's subscriber receives it from the broker (retained).
# Usage: records_screenshot.sh <records_shot> <rm4620-sim> <out.png>
set -euo pipefail
shot="$1" sim="$2" png="$3"
mkdir -p "$(dirname "$png")"
rm -f "$png" "${png%.png}-failed.png"
source "$(dirname "${BASH_SOURCE[0]}")/../support/on_xvfb.sh"
db="$work/records.sqlite"
start_simulator "$sim" --seed 3 --fault '4:silent@25-'
mqtt_port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mosquitto -v -p "$mqtt_port" >"$work/broker.log" 2>&1 &
stop_at_exit $!
on_xvfb 1920x1080 timeout 120 "$shot" "$png" "$db" --port "$work/line" --connect --auto-refresh \
  --mqtt "mqtt://127.0.0.1:$mqtt_port/plant" --bench-id bench-r
[ -s "$png" ]
echo "screenshot: $png"

# What the shell finds: one issued record, two snapshots of 52 readings, the
# silent instrument's reading without a figure in the second.
[ "$(sqlite3 "$db" 'PRAGMA integrity_check')" = ok ]
[ "$(sqlite3 "$db" "SELECT count(*) FROM record WHERE report_number IS NOT NULL")" = 1 ]
[ "$(sqlite3 "$db" 'SELECT count(*) FROM reading')" = 104 ]
[ "$(sqlite3 "$db" "SELECT quote(value) || '|' || state FROM reading WHERE label = 'lbl_UDC' ORDER BY snapshot_id")" = "$(printf '%s\n' "$(sqlite3 "$db" "SELECT quote(value) FROM reading WHERE label = 'lbl_UDC' ORDER BY snapshot_id LIMIT 1")|live" "NULL|stale")" ]
sqlite3 "$db" "SELECT report_number, model, serial, verdict FROM record"

# The plant's side: the retained record under its report number.
number="$(sqlite3 "$db" 'SELECT report_number FROM record')"
received="$(mosquitto_sub -h 127.0.0.1 -p "$mqtt_port" -t "plant/bench-r/records/#" -C 1 -W 20 -v)" || true
case "$received" in
  "plant/bench-r/records/$number {\"bench\":\"bench-r\",\"report_number\":\"$number\""*) ;;
  *) echo "no retained record message: $received"; grep -i "publish" "$work/broker.log" | tail -5; exit 1 ;;
esac
echo "retained: ${received:0:160}"
