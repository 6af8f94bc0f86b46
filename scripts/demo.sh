#!/usr/bin/env bash
# Installs what is needed, builds what the demo runs (the tool, the simulated host and
# korvel-sim, the esxcli plugin descriptor; not the tests), and runs a few commands against
# the simulated demo host (a fresh one in build/demo-host.json, so earlier experiments do not
# change what is shown). KORVEL_JOBS limits the parallel build jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${KORVEL_JOBS:-$(nproc)}" --target korvelcli korvel-sim korvel_descriptor
export KORVEL_SIMHOST="$PWD/build/demo-host.json"
build/korvel-sim init --force
for command in "korvel fec list" "korvel admin link list" "korvel pxq list" \
               "korvel module read -n vmnic2"; do
  echo "\$ esxcli $command"
  # shellcheck disable=SC2086
  build/korvel-sim esxcli $command
  echo
done
