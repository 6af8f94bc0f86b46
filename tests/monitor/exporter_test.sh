#!/usr/bin/env bash
# The exporter's unit tests (fleet/exporter/tests) with Debian's Python, in a network namespace
# of their own: the server under test listens on that namespace's loopback only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/servers.sh"
/usr/bin/python3 -c 'import prometheus_client, yaml' ||
  { echo "Debian's python3-prometheus-client and python3-yaml are missing: run scripts/install-deps.sh"; exit 1; }
netns=(unshare --net)
[ "$(id -u)" -eq 0 ] || netns+=(--map-root-user)
"${netns[@]}" true 2>/dev/null || { echo "skipped: cannot make a network namespace here"; exit 77; }
cd "$repo/fleet/exporter/tests"
KORVEL_PROMTOOL=$promtool exec "${netns[@]}" sh -c \
  'ip link set lo up && exec /usr/bin/python3 -m unittest discover -v -p "test_*.py"'
