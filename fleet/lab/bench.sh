#!/usr/bin/env bash
# fleet/lab/bench.sh [N] [RUNS]: on a lab of N hosts (default 200), the playbook's wall time
# (through run.sh) against a bare `ssh host true` fan-out and against the playbook's own
# esxcli commands through `xargs -P`, all at the same parallelism (KORVEL_FORKS, default
# 50), from the controller namespace. Each fan-out reaches every host and waits for every
# session: a host's ssh exit 255 (the lab's unreachable host) would make xargs stop at
# once, so it is turned into 1. Each is run RUNS times (default 3), interleaved; the
# medians are printed with the load average, and their ratios to the bare fan-out. Brings
# its own lab up and down.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
n=${1:-200} runs=${2:-3}
forks=${KORVEL_FORKS:-50}
out=${KORVEL_BENCH_DIR:-$build/fleet-bench}
trap '"$here/down.sh" >/dev/null' EXIT
"$here/down.sh" >/dev/null
rm -rf "$out"
mkdir -p "$out"
"$here/up.sh" "$n" >/dev/null
. "$lab/lab.env"
ssh_opts=(-o BatchMode=yes -o ControlMaster=no -o StrictHostKeyChecking=yes -o ConnectTimeout=10
  -o UserKnownHostsFile="$lab/controller/known_hosts" -o GlobalKnownHostsFile=/dev/null
  -i "$lab/controller/id_ed25519" -l root)
# The playbook's own command line, taken from optics.yml so the two cannot differ.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
command=$("$py" -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1]))[0]["tasks"][0]["ansible.builtin.raw"])' \
  "$repo/fleet/optics.yml")
awk '/ansible_host=/ { sub("ansible_host=", "", $2); print $2 }' "$lab/inventory.ini" >"$out/addresses"
export KORVEL_FORKS=$forks
# Ansible logs every line with its time: where the playbook spends it.
export ANSIBLE_LOG_PATH=$out/ansible.log

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
run() { # name, command...
  local name=$1 t0 t1
  shift
  t0=$(now)
  "$@" >"$out/$name.log" 2>&1 || true
  t1=$(now)
  echo $(((t1 - t0) / 1000000)) >>"$out/$name.ms"
}
fanout() { # the remote command
  ip netns exec "$prefix-ctl" timeout -k 5 600 xargs -P "$forks" -I{} \
    sh -c '"$@"; s=$?; [ $s -ne 255 ] || s=1; exit $s' sh ssh "${ssh_opts[@]}" {} "$1" <"$out/addresses"
}
load() { cut -d' ' -f1 /proc/loadavg; }
loads=()
for r in $(seq 1 "$runs"); do
  loads+=("$(load)")
  run ssh-true fanout true
  run xargs-esxcli fanout "$command"
  run playbook "$here/play.sh" "$out/report"
done
ssh=$(median <"$out/ssh-true.ms")
xargs=$(median <"$out/xargs-esxcli.ms")
play=$(median <"$out/playbook.ms")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "fleet bench: $n hosts, parallelism $forks, median of $runs runs, $(nproc) cores," \
  "load average at the start of each run: ${loads[*]}"
printf '  %-36s %8.2f s\n' "ssh host true (xargs -P $forks)" "$(ratio "$ssh" 1000)" \
  "esxcli commands (xargs -P $forks)" "$(ratio "$xargs" 1000)" \
  "playbook (ansible-playbook -f $forks)" "$(ratio "$play" 1000)"
echo "  hosts that answered, last run: ssh $(grep -c . "$out/ssh-true.log" || true) lines of errors," \
  "esxcli $(grep -c '@@korvel port end' "$out/xargs-esxcli.log" || true) of $n hosts printed their last marker (host N is down)"
echo "  playbook / bare ssh fan-out: $(ratio "$play" "$ssh")"
echo "  playbook / esxcli through xargs: $(ratio "$play" "$xargs")"
echo "  esxcli through xargs / bare ssh fan-out: $(ratio "$xargs" "$ssh")"
