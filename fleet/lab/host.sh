#!/usr/bin/env bash
# Makes the files of lab host I of N: its simulated host state, its SSH host key and sshd
# configuration, and the esxcli on its PATH. Writes what was planted on it, one line each
# (host, what, vmnic, detail), to planted.tsv in the host's folder. Run by up.sh.
set -euo pipefail
. "$(dirname "$0")/common.sh"
i=$1 n=$2
name=$(host_name "$i")
addr=$(host_addr "$i")
dir=$lab/hosts/$name
sim=$build/korvel-sim
mkdir -p "$dir/bin"
: >"$dir/planted.tsv"
plant() { printf '%s\t%s\t%s\t%s\n' "$name" "$1" "$2" "$3" >>"$dir/planted.tsv"; }
k() { "$sim" --state "$dir/host.json" "$@" >/dev/null; }

ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$dir/ssh_host_ed25519_key"
cp "$lab/controller/id_ed25519.pub" "$dir/authorized_keys"

# KORVEL_LAB_HANG and KORVEL_LAB_FLAKY: host numbers (blank or comma separated) whose esxcli
# hangs, and whose sshd drops the first session (the connection closes, ssh exits 255).
listed() { case " ${2//,/ } " in *" $1 "*) return 0 ;; esac; return 1; }
role=working
if [ "$i" -eq "$n" ] && [ "$n" -ge 2 ]; then
  role=down
elif [ "$i" -eq $((n - 1)) ] && [ "$n" -ge 3 ]; then
  role=no-plugin
elif listed "$i" "${KORVEL_LAB_HANG:-}"; then
  role=hung
fi

# sshd as on a host: root logs in with its key only, and every session runs in the host's
# shell (session.sh), where esxcli is this host's.
cat >"$dir/sshd_config" <<CFG
ListenAddress $addr:22
HostKey $dir/ssh_host_ed25519_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
ForceCommand $repo/fleet/lab/session.sh $dir
PermitUserEnvironment no
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PrintMotd no
PrintLastLog no
UseDNS no
# sshd runs every command through root's login shell; bash would read root's ~/.bashrc there
# (this machine's sets up pyenv and cargo, 0.14 s a session). ESXi's shell reads none.
SetEnv SHLVL=1
MaxStartups 100:30:200
LoginGraceTime 30
LogLevel ERROR
CFG

descriptor=$build/korvel.xml
[ "$role" = no-plugin ] && descriptor=$repo/fleet/lab/no-plugin.xml
noise=""
if [ "$role" = working ] && [ "$i" -eq 5 ]; then
  # A host whose esxcli complains at length on standard error before it answers.
  noise='n=0; while [ $n -lt 1000 ]; do echo "esxcli: warning $n: <vmkernel> & \"noise\"" >&2; n=$((n + 1)); done'
  plant stderr-flood "" "1000 lines"
fi
if [ "$role" = hung ]; then
  # An esxcli that never answers: only the timeout ends its session.
  printf '#!/bin/sh\nexec sleep 3600\n' >"$dir/bin/esxcli"
else
  cat >"$dir/bin/esxcli" <<SH
#!/bin/sh
$noise
exec $sim esxcli --descriptor $descriptor "\$@"
SH
fi
chmod 755 "$dir/bin/esxcli"
if [ "$role" = working ] && listed "$i" "${KORVEL_LAB_FLAKY:-}"; then
  : >"$dir/flaky"
  plant flaky "" "the first session is dropped"
fi

k init --force
[ "$role" = working ] || { plant "$role" "" ""; exit 0; }

# Every port asks for Auto-FEC, as an administrator's baseline would; drift is planted below.
for p in vmnic0 vmnic1 vmnic2 vmnic3 vmnic4 vmnic5 vmnic6; do
  k fec set "$p" --requested Auto-FEC
done
# Healthy, varied readings; the demo's low-light optic in vmnic6 only where planted.
k module set vmnic0 --temperature $((28 + i % 23)).5 --rx-power "0.$((20 + i * 37 % 60))"
k module set vmnic2 --temperature $((30 + i % 17)).25 \
  --rx-power "0.$((60 + i % 30)),0.$((55 + i * 7 % 40)),0.$((50 + i * 3 % 45)),0.$((58 + i % 35))"
if [ "$i" -eq 3 ]; then
  # The low-light optic, its vendor and part number hold markup, template syntax and control bytes.
  python3 - "$dir/host.json" "$dir/hostile.bin" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
port = next(p for p in state["ports"] if p["name"] == "vmnic6")
image = bytearray.fromhex(port["module"]["image"])
image[20:36] = b'{{7*7}}<b>&"\'   '
image[40:56] = b"\x1b[31mRED\x07<i>    "
image[63] = sum(image[0:63]) & 0xFF
assert len(image) == 512
open(sys.argv[2], "wb").write(image)
PY
  k module put vmnic6 "$dir/hostile.bin" --kind sfp
  plant markup vmnic6 "vendor and part number with markup and control bytes"
  plant alarm vmnic6 "Rx power below its low alarm threshold"
elif [ $((i % 7)) -eq 1 ]; then
  plant alarm vmnic6 "Rx power below its low alarm threshold"
elif [ $((i % 7)) -eq 2 ]; then
  # A fading optic: 0.05 dB less light every hour, from -3 dBm, on the lab's clock
  # (KORVEL_LAB_CLOCK_RATE times the wall clock's pace, default 1): it reaches its low alarm
  # in 9 days and its low warning in 6.6.
  k module set vmnic6 --rx-power 0.50
  k module drift vmnic6 --rx-db-per-hour 0.05 --clock-rate "${KORVEL_LAB_CLOCK_RATE:-1}"
  plant degrading vmnic6 "Rx power fading 0.05 dB an hour"
else
  k module set vmnic6 --rx-power "0.$((30 + i * 11 % 50))"
fi
# Each planted fault on its own: no alarm on a port whose reads fail, no warning in a cage
# that is emptied below.
if [ $((i % 9)) -eq 4 ] && [ $((i % 4)) -ne 2 ]; then
  k module set vmnic2 --rx-power 0.70,0.72,0.09,0.74
  plant alarm vmnic2 "lane 3 below its low alarm threshold"
fi
if [ $((i % 5)) -eq 0 ] && [ $((i % 6)) -ne 3 ]; then
  k module set vmnic0 --rx-power 0.06
  plant warning vmnic0 "Rx power below its low warning threshold"
fi
if [ $((i % 6)) -eq 3 ]; then
  k module remove vmnic0
  plant no-module vmnic0 "empty cage"
fi
if [ $((i % 8)) -eq 5 ]; then
  k fec set vmnic2 --requested RS-FEC
  plant fec-drift vmnic2 RS-FEC
fi
if [ $((i % 11)) -eq 7 ]; then
  k fec set vmnic0 --requested No-FEC
  plant fec-drift vmnic0 No-FEC
fi
if [ $((i % 10)) -eq 4 ]; then
  "$sim" --state "$dir/host.json" package make telco-135.pxq --family tolvn \
    --name "Telco profile" --version 1.3.5.0 --track 0x80000009 >/dev/null
  KORVEL_SIMHOST=$dir/host.json "$sim" esxcli korvel pxq load -n vmnic0 -p telco-135.pxq >/dev/null
  plant package-drift vmnic0 "Telco profile 1.3.5.0"
  plant package-drift vmnic1 "Telco profile 1.3.5.0"
fi
if [ $((i % 4)) -eq 2 ]; then
  # The driver fails every module read of vmnic2 (driver status 5).
  k fault add --port vmnic2 --callback 18 --subcommand 1 --driver-status 5 --always
  plant fault vmnic2 "module read fails with driver status 5"
fi
if [ $((i % 8)) -eq 6 ]; then
  # ... and here also every FEC read of vmnic4.
  k fault add --port vmnic4 --callback 16 --subcommand 4 --driver-status 16 --always
  plant fault-port vmnic4 "FEC read fails with driver status 16"
fi
plant working "" ""
