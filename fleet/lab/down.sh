#!/usr/bin/env bash
# fleet/lab/down.sh: ends every process the lab started (by pid, and whatever still runs in
# its namespaces), deletes its namespaces (and with them its bridge and links) and removes
# the files it made in KORVEL_LAB_DIR. Harmless when no lab is up.
set -uo pipefail
. "$(dirname "$0")/common.sh"
if [ ! -e "$lab/lab.env" ]; then
  echo "no lab in $lab"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root" >&2; exit 1; }

# The processes the lab recorded, while each pid still names the process it started.
pids=()
if [ -f "$lab/pids" ]; then
  while read -r pid started _; do
    [ -n "$pid" ] && [ "$(start_time "$pid" 2>/dev/null)" = "$started" ] && pids+=("$pid")
  done <"$lab/pids"
fi
namespaces=()
[ -f "$lab/namespaces" ] && mapfile -t namespaces <"$lab/namespaces"
# Whatever else still runs in the lab's namespaces: sessions, their commands, Ansible.
in_namespaces() {
  local ns
  for ns in "${namespaces[@]}"; do
    [ -e "/run/netns/$ns" ] && ip netns pids "$ns" 2>/dev/null
  done
}
stop() { # signal, pids...
  local sig=$1
  shift
  [ $# -gt 0 ] && kill "-$sig" "$@" 2>/dev/null
}
stop TERM "${pids[@]}" $(in_namespaces)
for try in $(seq 1 50); do # at most 5 s for them to end
  left=()
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
  [ ${#left[@]} -eq 0 ] && [ -z "$(in_namespaces)" ] && break
  sleep 0.1
done
left=()
for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
stop KILL "${left[@]}" $(in_namespaces)
for try in $(seq 1 20); do
  [ -z "$(in_namespaces)" ] && break
  sleep 0.1
done

status=0
for ns in "${namespaces[@]}"; do
  if [ -e "/run/netns/$ns" ] && ! ip netns del "$ns"; then
    echo "$0: could not delete namespace $ns" >&2
    status=1
  fi
done
# Only what the lab wrote; the folder goes if nothing else is in it.
rm -rf "$lab/hosts" "$lab/controller" "$lab/host_vars" "$lab/group_vars"
rm -f "$lab/inventory.ini" "$lab/planted.tsv" "$lab/pids" "$lab/namespaces"
[ $status -eq 0 ] && rm -f "$lab/lab.env"
rmdir "$lab" 2>/dev/null || true
echo "lab down"
exit $status
