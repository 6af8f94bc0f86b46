#!/usr/bin/env bash
# fleet/lab/up.sh N: N simulated ESXi hosts, each a network namespace with its own sshd and
# simulated host, on a bridge inside a namespace of the lab's own, and a controller
# namespace to run Ansible from. Needs root (network namespaces) and a build
# (KORVEL_BUILD_DIR, default build/). Everything it makes outside the namespaces is in
# KORVEL_LAB_DIR (default build/fleet-lab); fleet/lab/down.sh takes it all away again.
#
# Host N has no sshd running, host N-1 has no korvel plugin; see host.sh for the rest.
set -euo pipefail
. "$(dirname "$0")/common.sh"
n=${1:-}
case $n in '' | *[!0-9]*) echo "usage: $0 N  (1 to 1000 hosts)" >&2; exit 2 ;; esac
if [ "$n" -lt 1 ] || [ "$n" -gt 1000 ]; then echo "$0: N must be 1 to 1000" >&2; exit 2; fi
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
[ -x "$build/korvel-sim" ] && [ -f "$build/korvel.xml" ] ||
  { echo "$0: no build in $build (cmake --build build, or set KORVEL_BUILD_DIR)" >&2; exit 1; }
case $lab$repo in *[[:space:]]*) echo "$0: the lab's and the repository's paths must hold no blanks" >&2; exit 1 ;; esac
for tool in ip sshd ssh-keygen python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [ -e "$lab/lab.env" ]; then
  echo "$0: a lab is already up in $lab (fleet/lab/down.sh first)" >&2
  exit 1
fi

mkdir -p "$lab/controller" "$lab/hosts"
prefix=kfl$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
# Written first, so down.sh finds whatever was made if a later step fails.
cat >"$lab/lab.env" <<ENV
prefix=$prefix
hosts=$n
ENV
: >"$lab/namespaces" # every namespace made, one a line
: >"$lab/pids"       # pid, start time and what, of every process started
up=0
trap '[ $up = 1 ] || { echo "$0: failed; taking the lab down" >&2; "$(dirname "$0")/down.sh"; }' EXIT

netns() { echo "$1" >>"$lab/namespaces"; ip netns add "$1"; ip -n "$1" link set lo up; }
labns=$prefix-lab
ctlns=$prefix-ctl
netns "$labns"
ip -n "$labns" link add br0 type bridge
ip -n "$labns" link set br0 up
# Every link is made inside the lab's namespace and its peer moved straight into its own:
# nothing appears in the machine's namespace, which has no route to the lab's addresses.
attach() { # namespace, link name on the bridge, address
  ip -n "$labns" link add "$2" type veth peer name eth0 netns "$1"
  ip -n "$labns" link set "$2" master br0 up
  ip -n "$1" addr add "$3/16" dev eth0
  ip -n "$1" link set eth0 up
}
netns "$ctlns"
attach "$ctlns" c0 "$controller_addr"

ssh-keygen -q -t ed25519 -N '' -C korvel-lab-controller -f "$lab/controller/id_ed25519"
# The hosts' files in parallel (each is a few runs of korvel-sim), at most 8 at a time.
seq 1 "$n" | xargs -P 8 -I{} timeout 120 "$(dirname "$0")/host.sh" {} "$n"

known=$lab/controller/known_hosts
inventory=$lab/inventory.ini
: >"$known"
: >"$lab/planted.tsv"
{
  echo "# The lab's hosts (fleet/lab/up.sh $n)."
  echo "[esxi]"
} >"$inventory"
for i in $(seq 1 "$n"); do
  name=$(host_name "$i")
  addr=$(host_addr "$i")
  dir=$lab/hosts/$name
  netns "$prefix-h$i"
  attach "$prefix-h$i" "h$i" "$addr"
  echo "$addr $(cut -d' ' -f1,2 "$dir/ssh_host_ed25519_key.pub")" >>"$known"
  echo "$name ansible_host=$addr" >>"$inventory"
  cat "$dir/planted.tsv" >>"$lab/planted.tsv"
  grep -q "	down	" "$dir/planted.tsv" && continue
  # sshd in a mount namespace of its own (ip netns exec makes one) with a fresh /run, where
  # it finds its privilege separation folder: the machine's /run is never written.
  ip netns exec "$prefix-h$i" sh -c \
    'mount -t tmpfs -o mode=0755,size=1m korvel-lab /run && mkdir -m 0755 /run/sshd &&
     exec "$0" -D -e -f "$1"' "$sshd" "$dir/sshd_config" </dev/null >>"$dir/sshd.log" 2>&1 &
  pid=$!
  echo "$pid $(start_time "$pid" || echo 0) sshd $name" >>"$lab/pids"
done
cat >>"$inventory" <<INV

[esxi:vars]
ansible_user=root
ansible_ssh_private_key_file=$lab/controller/id_ed25519
ansible_ssh_common_args=-o UserKnownHostsFile=$known -o GlobalKnownHostsFile=/dev/null
INV

# Each sshd listens within 20 s, or the lab is no good.
for i in $(seq 1 "$n"); do
  name=$(host_name "$i")
  grep -q "	down	" "$lab/hosts/$name/planted.tsv" && continue
  for try in $(seq 1 200); do
    ip netns exec "$prefix-h$i" ss -Hltn "sport = :22" | grep -q . && break
    if [ "$try" -eq 200 ]; then
      echo "$0: sshd of $name does not listen:" >&2
      cat "$lab/hosts/$name/sshd.log" >&2
      false
    fi
    sleep 0.1
  done
done
up=1
echo "lab up: $n hosts in $lab (namespaces $prefix-*; controller: ip netns exec $ctlns ...)"
