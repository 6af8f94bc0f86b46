#!/usr/bin/env bash
# fleet/lab/monitor.sh N DIR: the monitoring end to end against real servers. A lab of N hosts
# (up.sh); in its controller namespace the exporter (fleet/exporter), Debian's Prometheus
# scraping every host through it every 2 s and evaluating the alert rules every 1 s, Debian's
# Alertmanager, and a webhook receiver writing every delivery as one JSON line to
# DIR/webhook.jsonl. It then asserts through Prometheus's HTTP API (monitor_check.py) that every
# port has its series and that exactly the alerts the lab planted fire and are delivered, and
# takes everything down again, also when a step fails. Exits 0 only when all of it held.
#
# Prometheus and Alertmanager are never installed (their packages start system services):
# fetch-servers.sh unpacks Debian's packages into build/prometheus, and they run from there as
# this script's processes, with their storage in DIR. Time runs KORVEL_MONITOR_FACTOR (default
# 4320) times as fast: the rules are a copy of fleet/prometheus/korvel-alerts.yml with every
# duration divided by it (a day becomes 20 s), and the simulated modules' clock runs as fast.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export KORVEL_LAB_DIR=${KORVEL_LAB_DIR:-${KORVEL_BUILD_DIR:-$repo/build}/monitor-lab}
. "$here/common.sh"
. "$here/exporter-files.sh"
[ $# -eq 2 ] || { echo "usage: $0 N DIR" >&2; exit 2; }
n=$1 out=$2
case $n in '' | *[!0-9]*) echo "$0: N must be a number of hosts" >&2; exit 2 ;; esac
[ "$n" -ge 5 ] || { echo "$0: N must be at least 5 (the lab plants what the checks look for on hosts 1 to 5)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
case $out in *[[:space:]]*) echo "$0: DIR must hold no blanks" >&2; exit 1 ;; esac
factor=${KORVEL_MONITOR_FACTOR:-4320}
python=/usr/bin/python3
command -v ansible-inventory >/dev/null ||
  { echo "$0: ansible-inventory is missing (ansible-core; scripts/install-deps.sh)" >&2; exit 1; }
"$python" -c 'import prometheus_client, yaml' 2>/dev/null ||
  { echo "$0: Debian's python3-prometheus-client and python3-yaml are missing (scripts/install-deps.sh)" >&2; exit 1; }

servers=$build/prometheus
"$here/fetch-servers.sh" "$servers"
bin=$servers/root/usr/bin

# Whatever a run before this one left: its servers (by pid), then its lab.
pids=$out/pids
stop_ours() {
  local pid started what live=()
  [ -f "$pids" ] || return 0
  while read -r pid started what; do
    [ -n "$pid" ] && [ "$(start_time "$pid" 2>/dev/null)" = "$started" ] && live+=("$pid")
  done <"$pids"
  if [ ${#live[@]} -gt 0 ]; then
    kill -TERM "${live[@]}" 2>/dev/null || true
    for _ in $(seq 1 50); do # at most 5 s
      local left=()
      for pid in "${live[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
      [ ${#left[@]} -eq 0 ] && break
      sleep 0.1
    done
    for pid in "${live[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  mv -f "$pids" "$out/pids.done" # what was started, for a test to check that none runs
}
finish() {
  local status=$?
  stop_ours
  "$here/down.sh" >/dev/null || { echo "$0: the lab did not come down cleanly" >&2; status=1; }
  [ $status -eq 0 ] || echo "$0: failed; logs in $out" >&2
  exit $status
}
stop_ours
"$here/down.sh" >/dev/null
trap finish EXIT
rm -rf "$out/prometheus-data" "$out/alertmanager-data"
rm -f "$out"/*.log "$out/webhook.jsonl" "$out/targets.json" "$out/known_hosts"

started=$(date +%s%N)
KORVEL_LAB_CLOCK_RATE=$factor "$here/up.sh" "$n"
. "$lab/lab.env"
ctl=$prefix-ctl

# One inventory for the report and the monitoring: the targets file comes from it.
exporter_files "$out"

"$python" "$repo/fleet/prometheus/scale-durations.py" "$factor" \
  "$repo/fleet/prometheus/korvel-alerts.yml" "$out/korvel-alerts.lab.yml"
cat >"$out/prometheus.yml" <<CFG
# The lab's Prometheus (fleet/lab/monitor.sh): production's job (prometheus.example.yml) at
# the lab's pace.
global:
  scrape_interval: 2s
  scrape_timeout: 2s
  evaluation_interval: 1s
rule_files:
  - $out/korvel-alerts.lab.yml
alerting:
  alertmanagers:
    - static_configs:
        - targets: [127.0.0.1:9093]
scrape_configs:
  - job_name: korvel
    metrics_path: /probe
    file_sd_configs:
      - files: [$out/targets.json]
        refresh_interval: 5s
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: 127.0.0.1:9847
  - job_name: korvel-exporter
    static_configs:
      - targets: [127.0.0.1:9847]
CFG
cat >"$out/alertmanager.yml" <<CFG
# One delivery per alert, sent at once: the lab checks each.
route:
  receiver: lab-webhook
  group_by: [alertname, instance, vmnic, lane]
  group_wait: 1s
  group_interval: 2s
  repeat_interval: 1h
receivers:
  - name: lab-webhook
    webhook_configs:
      - url: http://127.0.0.1:9848/
        send_resolved: true
CFG
"$bin/promtool" check config "$out/prometheus.yml" >"$out/promtool.log" 2>&1 ||
  { cat "$out/promtool.log" >&2; exit 1; }

# Each server in the controller namespace, as a process of this script (by pid in $pids).
start() { # name, command...
  local what=$1
  shift
  ip netns exec "$ctl" "$@" </dev/null >"$out/$what.log" 2>&1 &
  local pid=$!
  echo "$pid $(start_time "$pid" || echo 0) $what" >>"$pids"
}
listening() { # name, port: within 20 s, or the run fails with the server's log
  local what=$1 port=$2 pid
  pid=$(awk -v w="$what" '$3 == w { print $1 }' "$pids")
  for _ in $(seq 1 200); do
    ip netns exec "$ctl" ss -Hltn "sport = :$port" | grep -q . && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$0: $what does not listen on port $port:" >&2
  tail -n 20 "$out/$what.log" >&2
  return 1
}
start webhook "$python" "$here/webhook.py" 127.0.0.1:9848 "$out/webhook.jsonl"
start exporter "$python" "$repo/fleet/exporter/korvel_exporter.py" --config "$out/exporter.yml" \
  --listen 127.0.0.1:9847
# Alertmanager reads its default template from /usr/share/prometheus/alertmanager, which this
# machine does not have: in its own mount namespace (ip netns exec makes one) the unpacked
# package's /usr/share lies over the machine's, which is never written.
start alertmanager sh -c 'mount -t overlay korvel-lab -o "lowerdir=$0/usr/share:/usr/share" /usr/share &&
  exec "$0/usr/bin/prometheus-alertmanager" "$@"' "$servers/root" \
  --config.file="$out/alertmanager.yml" --storage.path="$out/alertmanager-data" \
  --web.listen-address=127.0.0.1:9093 --cluster.listen-address=
start prometheus "$bin/prometheus" --config.file="$out/prometheus.yml" \
  --storage.tsdb.path="$out/prometheus-data" --web.listen-address=127.0.0.1:9090
listening webhook 9848
listening exporter 9847
listening alertmanager 9093
listening prometheus 9090

ip netns exec "$ctl" "$python" "$here/monitor_check.py" --lab "$lab" --out "$out" \
  --prometheus http://127.0.0.1:9090 --timeout "${KORVEL_MONITOR_TIMEOUT:-60}"
echo "monitor: $n hosts, all checks held in $((($(date +%s%N) - started) / 1000000)) ms (logs and webhook.jsonl in $out)"
