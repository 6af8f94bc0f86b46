#!/bin/sh
# The shell of one SSH session on a lab host (sshd's ForceCommand): the command runs as
# on an ESXi host, with the host's own esxcli first on PATH and its simulated host state.
host=$1
PATH=$host/bin:/usr/sbin:/usr/bin:/sbin:/bin
KORVEL_SIMHOST=$host/host.json
export PATH KORVEL_SIMHOST
cd "$host" || exit 1
# A flaky host (fleet/lab/host.sh) drops its first session: its sshd process for this
# connection goes, as when a host under load closes the connection.
if [ -e "$host/flaky" ] && mkdir "$host/flaky.dropped" 2>/dev/null; then
  p=$PPID
  while [ "$p" -gt 1 ] && [ "$(cat "/proc/$p/comm" 2>/dev/null)" != sshd ]; do
    p=$(cut -d' ' -f4 "/proc/$p/stat")
  done
  [ "$p" -gt 1 ] && kill -KILL "$p"
  exit 1
fi
[ -n "$SSH_ORIGINAL_COMMAND" ] || exec /bin/sh -i
exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"
