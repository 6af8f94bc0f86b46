#!/usr/bin/env bash
# fleet/lab/demo.sh N REPORT_DIR: brings N lab hosts up, runs the playbook from the lab's
# controller namespace, writes the report into REPORT_DIR and brings the lab down again,
# also when a step fails. Exits 0 when the report was written (the playbook's own status, 2
# for the lab's failed hosts, is printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 N REPORT_DIR" >&2; exit 2; }
n=$1 report=$2
case $report in /*) ;; *) report=$PWD/$report ;; esac
trap '"$here/down.sh" >/dev/null || echo "$0: the lab did not come down cleanly" >&2' EXIT
mkdir -p "$report"
rm -f "$report/optics.csv" "$report/ports.csv" "$report/index.html" "$report/summary.json"
"$here/up.sh" "$n"
status=0
"$here/play.sh" "$report" || status=$?
case $status in
  0) echo "run.sh: every host answered, no port in ALARM" ;;
  2) echo "run.sh: exit 2, some hosts failed (the lab plants an unreachable and a plugin-less host)" ;;
  3) echo "run.sh: exit 3, some port is in ALARM" ;;
  *) echo "$0: the playbook failed (status $status)" >&2; exit 1 ;;
esac
for f in optics.csv ports.csv index.html summary.json; do
  [ -s "$report/$f" ] || { echo "$0: $report/$f was not written" >&2; exit 1; }
done
echo "report: $report/index.html, $report/optics.csv, $report/ports.csv, $report/summary.json"
