#!/usr/bin/env bash
# fleet/lab/demo.sh N REPORT_DIR: brings N lab hosts up, runs the playbook from the lab's
# controller namespace, writes the report into REPORT_DIR and brings the lab down again,
# also when a step fails. Exits 0 only when the report was written.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 N REPORT_DIR" >&2; exit 2; }
n=$1 report=$2
case $report in /*) ;; *) report=$PWD/$report ;; esac
trap '"$here/down.sh" >/dev/null || echo "$0: the lab did not come down cleanly" >&2' EXIT
mkdir -p "$report"
rm -f "$report/optics.csv" "$report/ports.csv" "$report/index.html"
"$here/up.sh" "$n"
"$here/play.sh" "$report"
for f in optics.csv ports.csv index.html; do
  [ -s "$report/$f" ] || { echo "$0: $report/$f was not written" >&2; exit 1; }
done
echo "report: $report/index.html, $report/optics.csv, $report/ports.csv"
