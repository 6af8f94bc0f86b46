#!/usr/bin/env bash
# The fleet end to end: a lab of N simulated hosts (default 10), the playbook run through
# run.sh against it from the controller namespace, its rows checked against what the lab
# planted, and index.html rendered by headless Chromium to a DOM dump and a PNG that are
# checked too. With KORVEL_FLEET_RUNS=all (the default) also: a host whose esxcli hangs
# (its korvel_command_timeout from host_vars beside the inventory) leaves no process
# behind, a host that drops its first SSH session is read on the retry, and --check and
# --limit runs write what they should and exit as they should. The lab comes down whatever
# happens. Exit 77 (skip) when not root: network namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
n=${KORVEL_FLEET_HOSTS:-10}
runs=${KORVEL_FLEET_RUNS:-all}
: "${KORVEL_BUILD_DIR:?set KORVEL_BUILD_DIR to the build folder}"
export KORVEL_LAB_DIR=${KORVEL_LAB_DIR:-$KORVEL_BUILD_DIR/fleet-lab-test}
out=${KORVEL_FLEET_OUT:-$KORVEL_BUILD_DIR/fleet-test}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the lab's network namespaces need root"
  exit 77
fi
for tool in ansible-playbook chromium; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done
# A lab left behind by a killed run goes first.
"$repo/fleet/lab/down.sh" >/dev/null
trap '"$repo/fleet/lab/down.sh"' EXIT
rm -rf "$out"
mkdir -p "$out"
start=$(date +%s%N)
hung=4 flaky=2 timeout=6
if [ "$runs" = all ]; then
  export KORVEL_LAB_HANG=$hung KORVEL_LAB_FLAKY=$flaky
fi
"$repo/fleet/lab/up.sh" "$n"
. "$KORVEL_LAB_DIR/lab.env"
hung_name=$(printf 'esx-%03d' "$hung")
if [ "$runs" = all ]; then
  # The hung host's timeout where an administrator would set it: host_vars beside the inventory.
  mkdir -p "$KORVEL_LAB_DIR/host_vars"
  echo "korvel_command_timeout: $timeout" >"$KORVEL_LAB_DIR/host_vars/$hung_name.yml"
fi
play() { # expected status, log name, options...
  local want=$1 log=$out/$2.log got=0
  shift 2
  KORVEL_PLAY_TIMEOUT=300 "$repo/fleet/lab/play.sh" "$out/report" "$@" >"$log" 2>&1 || got=$?
  if [ "$got" != "$want" ]; then
    cat "$log"
    echo "run.sh $* exited $got, not $want"
    exit 1
  fi
}
# The lab plants an unreachable and a plugin-less host: some host failed, exit 2.
play 2 play
played=$(date +%s%N)
grep -A20 '^PLAY RECAP' "$out/play.log"

if [ "$runs" = all ]; then
  # Given up after its timeout, the hung host leaves no ssh client on the controller and no
  # session on the host: only its sshd still runs there (bounded wait for the hang-up).
  grep -q "expected time frame ($timeout)" "$out/report/summary.json" ||
    { echo "the hung host was not given up after its host_vars timeout"; grep -A3 "$hung_name" "$out/report/summary.json"; exit 1; }
  sshd_pid=$(awk -v h="$hung_name" '$3 == "sshd" && $4 == h { print $1 }' "$KORVEL_LAB_DIR/pids")
  for try in $(seq 1 50); do
    left=$( { ip netns pids "$prefix-ctl"; ip netns pids "$prefix-h$hung"; } | grep -vx "$sshd_pid" || true)
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "processes left behind by the hung host:"
    for pid in $left; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done
    exit 1
  fi
  # The flaky host's first session was dropped, and the retry read it (check_report checks
  # its rows like every working host's).
  [ -d "$KORVEL_LAB_DIR/hosts/$(printf 'esx-%03d' "$flaky")/flaky.dropped" ] ||
    { echo "the flaky host never dropped a session"; exit 1; }
fi

# Chromium as this machine runs it: no network of its own, no first-run work; --no-sandbox
# only because it refuses to start as root with its sandbox.
chrome=(chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$out/chromium"
  --no-sandbox)
page=file://$out/report/index.html
timeout -k 5 60 "${chrome[@]}" --dump-dom "$page" >"$out/dom.html" 2>"$out/chromium-dom.log" ||
  { cat "$out/chromium-dom.log"; echo "chromium --dump-dom failed"; exit 1; }
timeout -k 5 60 "${chrome[@]}" --window-size=1280,3000 --screenshot="$out/index.png" "$page" \
  >"$out/chromium-shot.log" 2>&1 || { cat "$out/chromium-shot.log"; echo "chromium --screenshot failed"; exit 1; }
"${KORVEL_FLEET_PYTHON:-python3}" "$here/check_report.py" "$KORVEL_LAB_DIR" "$out/report" "$out/dom.html" "$out/index.png"

if [ "$runs" = all ]; then
  # --check reads the hosts and writes a full report; --limit writes its own run folder only.
  latest=$(readlink "$out/report/latest")
  play 2 check --check
  [ "$(readlink "$out/report/latest")" != "$latest" ] || { echo "--check did not write a full report"; exit 1; }
  "${KORVEL_FLEET_PYTHON:-python3}" - "$out/report/summary.json" "$n" <<'PY' || exit 1
import json, sys
s = json.load(open(sys.argv[1]))
ok = s["hosts_total"] == int(sys.argv[2]) and s["limit"] is None and s["ports_by_health"].get("ALARM", 0) > 0
print("--check summary:", s["hosts_total"], "hosts,", s["ports_by_health"])
sys.exit(0 if ok else 1)
PY
  latest=$(readlink "$out/report/latest")
  cp "$out/report/summary.json" "$out/summary-before-limit.json"
  play 3 limit --limit esx-001
  play 0 limit-no-alarm-status -l esx-001 -e korvel_alarm_status=false
  [ "$(readlink "$out/report/latest")" = "$latest" ] || { echo "--limit moved latest"; exit 1; }
  cmp -s "$out/report/summary.json" "$out/summary-before-limit.json" || { echo "--limit rewrote summary.json"; exit 1; }
  limited=$(ls -d "$out"/report/runs/*/ | tail -1)
  "${KORVEL_FLEET_PYTHON:-python3}" - "$limited/summary.json" "$limited/index.html" <<'PY' || exit 1
import json, sys
s = json.load(open(sys.argv[1]))
page = open(sys.argv[2], encoding="utf-8").read()
ok = (s["limit"] == "esx-001" and s["hosts_total"] == 1 and s["hosts_failed"] == []
      and 'id="limited"' in page and "--limit esx-001" in page)
print("--limit summary:", s["limit"], s["hosts_total"], "host,", len(s["hosts_failed"]), "failed")
sys.exit(0 if ok else 1)
PY
  [ "$(ls -d "$out"/report/runs/*/ | wc -l)" -eq 4 ] || { echo "not four run folders:"; ls "$out/report/runs"; exit 1; }
fi

# Down leaves nothing: no namespace, no process it started, no file.
pids=$(awk '{ print $1 }' "$KORVEL_LAB_DIR/pids")
"$repo/fleet/lab/down.sh"
left=$(ip netns list | awk -v p="$prefix-" 'index($1, p) == 1 { print $1 }')
[ -z "$left" ] || { echo "namespaces left behind: $left"; exit 1; }
for pid in $pids; do
  if [ -e "/proc/$pid" ] && grep -q sshd "/proc/$pid/cmdline" 2>/dev/null; then
    echo "sshd $pid still runs"
    exit 1
  fi
done
[ ! -e "$KORVEL_LAB_DIR" ] || { echo "files left behind:"; find "$KORVEL_LAB_DIR" | head; exit 1; }
"$repo/fleet/lab/down.sh" | grep -q "no lab" || { echo "a second down.sh did something"; exit 1; }
echo "fleet lab test: $n hosts, lab up and playbook $(((played - start) / 1000000)) ms," \
  "all $((($(date +%s%N) - start) / 1000000)) ms (report and picture in $out)"
