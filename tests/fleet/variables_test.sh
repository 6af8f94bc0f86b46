#!/usr/bin/env bash
# korvel_command_timeout where Ansible documents variables: host_vars beside the inventory,
# host_vars beside the playbook, group_vars beside the inventory, and -e over all of them;
# each overrides the default (120 s). Three local hosts whose esxcli hangs are given up at
# their own timeout, which Ansible's message names, and run.sh exits 2 (hosts failed). And a
# --limit from a file through run.sh.
# Needs ansible-playbook; no root, no lab.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is missing: run scripts/install-deps.sh"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-variables.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# The playbook in a folder of its own, so that host_vars can be put beside it.
mkdir -p "$work/play" "$work/inventory/host_vars" "$work/inventory/group_vars" "$work/bin"
cp -r "$repo/fleet/optics.yml" "$repo/fleet/ansible.cfg" "$repo/fleet/run.sh" \
  "$repo/fleet/action_plugins" "$repo/fleet/filter_plugins" "$repo/fleet/templates" "$repo/fleet/lib" "$work/play/"
mkdir -p "$work/play/host_vars"
echo "korvel_command_timeout: 3" >"$work/play/host_vars/h2.yml"
echo "korvel_command_timeout: 2" >"$work/inventory/host_vars/h1.yml"
echo "korvel_command_timeout: 4" >"$work/inventory/group_vars/esxi.yml"
cat >"$work/inventory/inventory.ini" <<INV
[esxi]
h1
h2
h3

[esxi:vars]
ansible_connection=local
INV
printf '#!/bin/sh\nexec sleep 20\n' >"$work/bin/esxcli"
chmod 755 "$work/bin/esxcli"
export PATH=$work/bin:$PATH ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp ANSIBLE_NOCOLOR=1
run() { # expected timeouts of h1 h2 h3, options...
  local want=$1 got=0
  shift
  "$work/play/run.sh" -i "$work/inventory/inventory.ini" -e "korvel_report_dir=$work/report" "$@" \
    >"$work/play.log" 2>&1 || got=$?
  [ "$got" -eq 2 ] || { cat "$work/play.log"; echo "run.sh exited $got, not 2"; exit 1; }
  seen=$("${KORVEL_FLEET_PYTHON:-python3}" - "$work/report/summary.json" <<'PY'
import json, re, sys
failed = {f["host"]: f["reason"] for f in json.load(open(sys.argv[1]))["hosts_failed"]}
print(" ".join(re.search(r"time frame \((\d+)\)", failed[h]).group(1) for h in ("h1", "h2", "h3")))
PY
)
  [ "$seen" = "$want" ] || { echo "timeouts of h1 h2 h3: $seen, expected $want ($*)"; exit 1; }
  echo "timeouts of h1 h2 h3: $seen ($*)"
}
start=$(date +%s)
run "2 3 4"
run "1 1 1" -e korvel_command_timeout=1
# A limit from a file, as run.sh turns it into a pattern with the controller: only h2.
echo h2 >"$work/limit"
got=0
"$work/play/run.sh" -i "$work/inventory/inventory.ini" -e "korvel_report_dir=$work/report" -l "@$work/limit" \
  >"$work/play.log" 2>&1 || got=$?
limited=$(ls -d "$work"/report/runs/*/ | tail -1)
"${KORVEL_FLEET_PYTHON:-python3}" - "$limited/summary.json" "$got" <<'PY' || { cat "$work/play.log"; exit 1; }
import json, sys
s = json.load(open(sys.argv[1]))
ok = (sys.argv[2] == "2" and s["limit"] == "h2" and s["hosts_total"] == 1
      and [f["host"] for f in s["hosts_failed"]] == ["h2"])
print("--limit @file: exit %s, limit %s, %d host" % (sys.argv[2], s["limit"], s["hosts_total"]))
sys.exit(0 if ok else 1)
PY
echo "variables test: $(($(date +%s) - start)) s"
