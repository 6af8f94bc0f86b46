#!/usr/bin/env bash
# fleet/lab/monitor.sh 5: the lab, the exporter, a real Prometheus and Alertmanager and the
# webhook, with every assertion of monitor_check.py; then nothing of it may be left: no
# namespace, no server, no lab file. Exit 77 (skip) when not root: network namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the lab's network namespaces need root"
  exit 77
fi
. "$here/servers.sh"
: "${KORVEL_BUILD_DIR:?set KORVEL_BUILD_DIR to the build folder}"
export KORVEL_LAB_DIR=$KORVEL_BUILD_DIR/monitor-lab-test
out=$KORVEL_BUILD_DIR/monitor-test
start=$(date +%s%N)
"$repo/fleet/lab/monitor.sh" 5 "$out" | tee "$out.log"
prefix=$(sed -n 's/.*(namespaces \(kfl[0-9a-f]*\)-\*;.*/\1/p' "$out.log")
[ -n "$prefix" ] || { echo "monitor.sh did not say which namespaces it made"; exit 1; }
left=$(ip netns list | awk -v p="$prefix-" 'index($1, p) == 1 { print $1 }')
[ -z "$left" ] || { echo "namespaces left behind: $left"; exit 1; }
. "$repo/fleet/lab/common.sh"
while read -r pid started what; do
  if [ "$(start_time "$pid" 2>/dev/null)" = "$started" ]; then
    echo "$what ($pid) still runs"
    exit 1
  fi
done <"$out/pids.done"
[ ! -e "$KORVEL_LAB_DIR" ] || { echo "lab files left behind:"; find "$KORVEL_LAB_DIR" | head; exit 1; }
[ -s "$out/webhook.jsonl" ] || { echo "nothing was delivered to the webhook"; exit 1; }
echo "fleet monitor test: $((($(date +%s%N) - start) / 1000000)) ms"
