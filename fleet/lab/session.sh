#!/bin/sh
# The shell of one SSH session on a lab host (sshd's ForceCommand): the command runs as
# on an ESXi host, with the host's own esxcli first on PATH and its simulated host state.
host=$1
PATH=$host/bin:/usr/sbin:/usr/bin:/sbin:/bin
KORVEL_SIMHOST=$host/host.json
export PATH KORVEL_SIMHOST
cd "$host" || exit 1
[ -n "$SSH_ORIGINAL_COMMAND" ] || exec /bin/sh -i
exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"
