#!/usr/bin/env bash
# fleet/run.sh [ANSIBLE-PLAYBOOK OPTIONS...]: runs optics.yml with the options given and
# exits, for cron and scripts:
#   2  some host failed (unreachable, no plugin, esxcli failed, a damaged document)
#   3  else, some port is in ALARM (-e korvel_alarm_status=false turns this off)
#   0  else
# and any other status as ansible-playbook gave it (its own errors; 5: a --limit without a
# pattern, or a limit file it cannot read). With --limit (-l) it adds the controller to the
# limit, so that the report covers the limited hosts. When
# ansible-playbook has ended, whatever it left running (an ssh client it gave up on at
# korvel_command_timeout) is ended, so a hung host leaves nothing behind.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The limit with the controller added; a limit from a file (@FILE, one host a line) becomes
# the list of its hosts.
with_controller() {
  case $1 in
    @*)
      [ -r "${1#@}" ] || { echo "$0: cannot read the limit file ${1#@}" >&2; return 1; }
      printf '%s,localhost' "$(tr -s ' \t\r\n' ',' <"${1#@}" | sed 's/^,//; s/,$//')"
      ;;
    *) printf '%s,localhost' "$1" ;;
  esac
}
args=()
while [ $# -gt 0 ]; do
  case $1 in
    -l | --limit)
      [ $# -ge 2 ] || { echo "$0: $1 needs a pattern" >&2; exit 5; }
      limit=$(with_controller "$2") || exit 5
      args+=("$1" "$limit")
      shift 2
      continue
      ;;
    --limit=*)
      limit=$(with_controller "${1#--limit=}") || exit 5
      args+=("--limit=$limit")
      ;;
    -l?*)
      limit=$(with_controller "${1#-l}") || exit 5
      args+=("-l$limit")
      ;;
    *) args+=("$1") ;;
  esac
  shift
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-run.XXXXXX") || exit 1
status_file=$work/status
pid=""
# ansible-playbook runs in a process group of its own (job control), so that what it
# leaves behind can be found and ended: only its own group, never anything else.
end_group() {
  [ -n "$pid" ] || return 0
  kill -0 -- "-$pid" 2>/dev/null || return 0
  kill -TERM -- "-$pid" 2>/dev/null
  for _ in $(seq 1 50); do # at most 5 s
    kill -0 -- "-$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null
}
on_signal() {
  [ -n "$pid" ] && kill -TERM -- "-$pid" 2>/dev/null
  end_group
  rm -rf "$work"
  exit 130
}
trap on_signal INT TERM HUP
set -m
ANSIBLE_CONFIG=${ANSIBLE_CONFIG:-$here/ansible.cfg} \
  ansible-playbook "${args[@]}" -e "korvel_status_file=$status_file" "$here/optics.yml" &
pid=$!
set +m
wait "$pid"
rc=$?
end_group
status=$rc
# 2 is ansible-playbook's word for a failed task: a host given up at its timeout. The
# report has seen that too, and says which status the run ends with.
if [ "$rc" -eq 0 ] || { [ "$rc" -eq 2 ] && [ -s "$status_file" ]; }; then
  if [ -s "$status_file" ]; then
    status=$(cat "$status_file")
  else
    echo "$0: ansible-playbook ended well but wrote no report" >&2
    status=1
  fi
fi
rm -rf "$work"
exit "$status"
