#!/usr/bin/env bash
# The fleet end to end: a lab of N simulated hosts (default 10), the playbook run against it
# from the controller namespace, its rows checked against what the lab planted, and
# index.html rendered by headless Chromium to a DOM dump and a PNG that are checked too.
# The lab comes down whatever happens. Exit 77 (skip) when not root: network namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
n=${KORVEL_FLEET_HOSTS:-10}
: "${KORVEL_BUILD_DIR:?set KORVEL_BUILD_DIR to the build folder}"
export KORVEL_LAB_DIR=${KORVEL_LAB_DIR:-$KORVEL_BUILD_DIR/fleet-lab-test}
out=${KORVEL_FLEET_OUT:-$KORVEL_BUILD_DIR/fleet-test}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the lab's network namespaces need root"
  exit 77
fi
for tool in ansible-playbook chromium; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done
# A lab left behind by a killed run goes first.
"$repo/fleet/lab/down.sh" >/dev/null
trap '"$repo/fleet/lab/down.sh"' EXIT
rm -rf "$out"
mkdir -p "$out"
start=$(date +%s%N)
"$repo/fleet/lab/up.sh" "$n"
KORVEL_PLAY_TIMEOUT=300 "$repo/fleet/lab/play.sh" "$out/report" >"$out/play.log" 2>&1 ||
  { cat "$out/play.log"; echo "the playbook failed"; exit 1; }
played=$(date +%s%N)
grep -A20 '^PLAY RECAP' "$out/play.log"

# Chromium as this machine runs it: no network of its own, no first-run work; --no-sandbox
# only because it refuses to start as root with its sandbox.
chrome=(chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$out/chromium"
  --no-sandbox)
page=file://$out/report/index.html
timeout -k 5 60 "${chrome[@]}" --dump-dom "$page" >"$out/dom.html" 2>"$out/chromium-dom.log" ||
  { cat "$out/chromium-dom.log"; echo "chromium --dump-dom failed"; exit 1; }
timeout -k 5 60 "${chrome[@]}" --window-size=1280,3000 --screenshot="$out/index.png" "$page" \
  >"$out/chromium-shot.log" 2>&1 || { cat "$out/chromium-shot.log"; echo "chromium --screenshot failed"; exit 1; }
"${KORVEL_FLEET_PYTHON:-python3}" "$here/check_report.py" "$KORVEL_LAB_DIR" "$out/report" "$out/dom.html" "$out/index.png"

# Down leaves nothing: no namespace, no process it started, no file.
. "$KORVEL_LAB_DIR/lab.env"
pids=$(awk '{ print $1 }' "$KORVEL_LAB_DIR/pids")
"$repo/fleet/lab/down.sh"
left=$(ip netns list | awk -v p="$prefix-" 'index($1, p) == 1 { print $1 }')
[ -z "$left" ] || { echo "namespaces left behind: $left"; exit 1; }
for pid in $pids; do
  if [ -e "/proc/$pid" ] && grep -q sshd "/proc/$pid/cmdline" 2>/dev/null; then
    echo "sshd $pid still runs"
    exit 1
  fi
done
[ ! -e "$KORVEL_LAB_DIR" ] || { echo "files left behind:"; find "$KORVEL_LAB_DIR" | head; exit 1; }
"$repo/fleet/lab/down.sh" | grep -q "no lab" || { echo "a second down.sh did something"; exit 1; }
echo "fleet lab test: $n hosts, lab up and playbook $(((played - start) / 1000000)) ms," \
  "all $((($(date +%s%N) - start) / 1000000)) ms (report and picture in $out)"
