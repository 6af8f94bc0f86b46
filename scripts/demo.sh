#!/usr/bin/env bash
# Installs the demo set of packages (scripts/install-deps.sh demo: a C++ compiler, CMake and
# Ninja, the simulated host's libraries, xxd), builds what the demo and the README's quick
# start run (the tool, the simulated host and korvel-sim, the esxcli plugin descriptor,
# korvel-sff and korvel-dumpinfo; not the tests), and runs a few commands against the
# simulated demo host (a fresh one in build/demo-host.json, so earlier experiments do not
# change what is shown). KORVEL_JOBS limits the parallel build jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
# The tests need the test set (scripts/test.sh): a build folder the demo makes leaves them
# out, one configured before keeps what it had.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DKORVEL_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
cmake --build build -j"${KORVEL_JOBS:-$(nproc)}" \
  --target korvelcli korvel-sim korvel_descriptor korvel-sff korvel-dumpinfo
export KORVEL_SIMHOST="$PWD/build/demo-host.json"
build/korvel-sim init --force
for command in "korvel fec list" "korvel admin link list" "korvel pxq list" \
               "korvel module read -n vmnic2"; do
  echo "\$ esxcli $command"
  # shellcheck disable=SC2086
  build/korvel-sim esxcli $command
  echo
done
