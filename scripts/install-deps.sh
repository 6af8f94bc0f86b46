#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and test korvelcli and its simulated host.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  binutils tar gzip       # the VIB: readelf, strip and ar, and its payload
  zip unzip               # the offline bundle, and its test
  patchelf                # the host build started under the older C library as a host starts it
  debian-archive-keyring  # checks the older C library the host build is run under (apt-get download)
  libgtest-dev            # unit and end-to-end tests
  nlohmann-json3-dev      # simulated host state
  libcli11-dev            # korvel-sim command line
  libexpat1-dev           # korvel-sim reads the tool's document as esxcli would
  libxml2-dev libxml2-utils # well-formedness checks of every document in the tests
  clang-format
  xxd                     # the README's hex dump of a module image for korvel-sff
  clang-14 libclang-rt-14-dev # libFuzzer harnesses (scripts/fuzz.sh)
  ansible-core openssh-server openssh-client iproute2 # the fleet playbook and its lab (fleet/)
  python3                 # the fleet filter plugin's unit tests
  python3-prometheus-client python3-yaml # the fleet's Prometheus exporter (Debian's own Python)
  chromium fonts-dejavu-core # renders the fleet report to a picture in its test
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
