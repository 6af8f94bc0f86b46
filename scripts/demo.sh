#!/usr/bin/env bash
# Installs what is needed, builds, and shows the FEC table of the simulated demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
build/korvel-sim esxcli korvel.fec.list
