#!/usr/bin/env bash
# fleet/lab/play.sh REPORT_DIR [ANSIBLE-PLAYBOOK OPTIONS...]: runs fleet/optics.yml through
# fleet/run.sh from the lab's controller namespace against the lab's hosts, writing the
# report into REPORT_DIR, and exits with run.sh's status (2: some host failed, as the lab's
# unreachable and plugin-less hosts do; 3: some port in ALARM; 0). KORVEL_FORKS sets
# Ansible's parallelism (default 50); the run is given at most KORVEL_PLAY_TIMEOUT seconds
# (default 600).
set -euo pipefail
. "$(dirname "$0")/common.sh"
[ $# -ge 1 ] || { echo "usage: $0 REPORT_DIR [ansible-playbook options...]" >&2; exit 2; }
report=$1
shift
case $report in /*) ;; *) report=$PWD/$report ;; esac
[ -e "$lab/lab.env" ] || { echo "$0: no lab in $lab (fleet/lab/up.sh N)" >&2; exit 1; }
. "$lab/lab.env"
# Ansible's own files go into the lab's folder, so down.sh takes them away.
export ANSIBLE_CONFIG=$repo/fleet/ansible.cfg
export ANSIBLE_HOME=$lab/controller/ansible
export ANSIBLE_LOCAL_TEMP=$lab/controller/ansible/tmp
export ANSIBLE_SSH_CONTROL_PATH_DIR=$lab/controller/ansible/cp
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
exec timeout -k 5 "${KORVEL_PLAY_TIMEOUT:-600}" ip netns exec "$prefix-ctl" \
  "$repo/fleet/run.sh" -i "$lab/inventory.ini" -f "${KORVEL_FORKS:-50}" \
  -e "korvel_report_dir=$report" "$@"
