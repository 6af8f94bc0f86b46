#!/usr/bin/env bash
# fleet/lab/bench-monitor.sh [N] [DIR]: the monitoring at scale. A lab of N hosts (default 200)
# and one exporter in its controller namespace; every host probed every 15 s for 5 minutes
# through the exporter and, for comparison, for 2.5 minutes as a bare `ssh host` running the
# same three commands (a new connection each time), in five windows of each in turn so that
# both meet the shared machine's load alike. Prints the probe latency (median and p99) of
# both, per window with the load, the failed probes, the exporter's CPU per probe and peak
# memory; DIR (default build/monitor-bench) keeps bench-monitor.json and the exporter's log.
# The lab comes down again, also when a step fails.
#
# KORVEL_BENCH_INTERVAL, KORVEL_BENCH_DURATION, KORVEL_BENCH_BARE_DURATION (seconds) and
# KORVEL_BENCH_WINDOWS change the schedule; KORVEL_CONTROL_PERSIST the exporter's idle shared
# connections (default 360 s, the exporter's own default, which outlasts the bare windows).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export KORVEL_CONTROL_PERSIST=${KORVEL_CONTROL_PERSIST:-360}
export KORVEL_LAB_DIR=${KORVEL_LAB_DIR:-${KORVEL_BUILD_DIR:-$repo/build}/monitor-bench-lab}
. "$here/common.sh"
. "$here/exporter-files.sh"
n=${1:-200}
out=${2:-$build/monitor-bench}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
pid=""
finish() {
  local status=$?
  if [ -n "$pid" ] && [ "$(start_time "$pid" 2>/dev/null)" = "$started" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  "$here/down.sh" >/dev/null || status=1
  exit $status
}
"$here/down.sh" >/dev/null
trap finish EXIT
echo "load before the lab: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
"$here/up.sh" "$n"
. "$lab/lab.env"
exporter_files "$out"
ip netns exec "$prefix-ctl" /usr/bin/python3 "$repo/fleet/exporter/korvel_exporter.py" \
  --config "$out/exporter.yml" --listen 127.0.0.1:9847 </dev/null >"$out/exporter.log" 2>&1 &
pid=$!
started=$(start_time "$pid" || echo 0)
for try in $(seq 1 100); do
  ip netns exec "$prefix-ctl" ss -Hltn "sport = :9847" | grep -q . && break
  [ "$try" -lt 100 ] && kill -0 "$pid" 2>/dev/null || { cat "$out/exporter.log" >&2; exit 1; }
  sleep 0.1
done
ip netns exec "$prefix-ctl" /usr/bin/python3 "$here/bench_monitor.py" --exporter http://127.0.0.1:9847 \
  --pid "$pid" --config "$out/exporter.yml" --lab "$lab" --out "$out/bench-monitor.json" \
  --interval "${KORVEL_BENCH_INTERVAL:-15}" --duration "${KORVEL_BENCH_DURATION:-300}" \
  --bare-duration "${KORVEL_BENCH_BARE_DURATION:-150}" --windows "${KORVEL_BENCH_WINDOWS:-5}"
