#!/usr/bin/env bash
# Installs the Debian 12 packages korvelcli needs, in two sets:
#
#   install-deps.sh demo   what scripts/demo.sh builds and runs: a C++ compiler, CMake and
#                          Ninja, the simulated host's libraries, xxd
#   install-deps.sh test   the demo set and everything the test suite, the fuzzers, the VIB
#                          and the fleet lab need (the default; scripts/test.sh and CI)
#
# Nothing is done when every package of the set is installed. No package leaves a system
# service enabled or started that was not before: while apt-get installs, a policy-rc.d that
# answers 101 refuses every service start, and each systemd unit or init script the
# installation enabled is disabled again afterwards (the lab and the tests start the daemons
# they need, such as sshd, as their own processes from the installed binaries). The script
# fails if a service is enabled when it ends that was not before it began.
#
# KORVEL_INSTALL_PACKAGES="pkg ..." (or a .deb file) replaces the set, for the test of the
# service guard.
set -euo pipefail

demo_packages=(
  build-essential cmake ninja-build pkg-config # compiler and build
  nlohmann-json3-dev      # the simulated host's state file, korvel-sff's and dumpinfo's JSON
  rapidjson-dev           # reads the simulated host's state file, on every run
  libcli11-dev            # korvel-sim's command line
  libexpat1-dev           # korvel-sim reads the tool's document as esxcli would
  xxd                     # the README's hex dump of a module image for korvel-sff
)

test_packages=(
  libgtest-dev            # unit and end-to-end tests
  libxml2-dev libxml2-utils # well-formedness of every document and figure in the tests (xmllint)
  binutils tar gzip       # the VIB: readelf, strip and ar, and its payload
  git                     # the VIB's release date is the last commit's time
  zip unzip               # the offline bundle, and its test
  patchelf                # the host build started under the older C library as a host starts it
  debian-archive-keyring  # checks the older C library the host build is run under (apt-get download)
  clang-format            # the formatting check of CI
  clang-14 libclang-rt-14-dev # libFuzzer harnesses (scripts/fuzz.sh)
  ansible-core            # the fleet playbook (fleet/)
  ansible-lint            # the fleet playbook's lint in the tests
  openssh-server openssh-client iproute2 # the fleet lab: one sshd per lab host, run by the lab
  python3                 # the fleet filter plugin's unit tests, the docs' example check
  python3-prometheus-client python3-yaml # the fleet's Prometheus exporter (Debian's own Python)
  jq                      # the docs' JSON examples pick keys with it
  chromium fonts-dejavu-core # renders the fleet report to a picture in its test
)

set_name=${1:-test}
case "$set_name" in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [demo|test]" >&2
    exit 2
    ;;
esac
if [ -n "${KORVEL_INSTALL_PACKAGES:-}" ]; then
  read -r -a packages <<<"$KORVEL_INSTALL_PACKAGES"
fi

missing=()
for p in "${packages[@]}"; do
  if [[ "$p" == */*.deb ]]; then
    missing+=("$p")
  else
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# What says a service is enabled: systemd's symlinks (wants, requires, aliases) and the
# start links of the init scripts, one "link -> target" a line (a mask, a link to
# /dev/null, enables nothing).
enabled_services() {
  {
    find /etc/systemd/system -type l ! -lname /dev/null -printf '%p -> %l\n' 2>/dev/null
    find /etc/rc[0-6S].d -type l -name 'S*' -printf '%p -> %l\n' 2>/dev/null
  } | LC_ALL=C sort
}
new_services() {
  LC_ALL=C comm -13 <(printf '%s\n' "$before") <(enabled_services)
}

policy=/usr/sbin/policy-rc.d
saved_policy=""
marker="# korvelcli install-deps: refuses every service start while it installs"

restore_policy() {
  if [ -n "$saved_policy" ]; then
    $sudo mv -f "$saved_policy" "$policy"
  else
    $sudo rm -f "$policy"
  fi
}

# Two runs at once would save each other's policy-rc.d: one at a time.
lock=/run/lock/korvelcli-install-deps.lock
[ -d /run/lock ] || lock=/tmp/korvelcli-install-deps.lock
exec 9>>"$lock"
flock 9

before=$(enabled_services)
if [ -e "$policy" ] && ! grep -qxF "$marker" "$policy"; then
  # Someone else's (a container's own): put back as it was afterwards.
  saved_policy=$($sudo mktemp "$policy.korvel-saved.XXXXXX")
  $sudo cp -p "$policy" "$saved_policy"
fi
trap restore_policy EXIT
printf '#!/bin/sh\n%s\nexit 101\n' "$marker" | $sudo tee "$policy" >/dev/null
$sudo chmod 0755 "$policy"

# A .deb file given by path needs no package lists.
for p in "${missing[@]}"; do
  if [[ "$p" != */*.deb ]]; then
    $sudo apt-get update -qq
    break
  fi
done
# A failed installation may have set up some packages: their services are disabled all the
# same, and the failure is the script's status.
install_status=0
$sudo apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}" ||
  install_status=$?

# Units and init scripts the installation enabled, by the name their link points to.
new_links=$(new_services)
units=$(printf '%s\n' "$new_links" | sed -n 's|^/etc/systemd/system/.* -> .*/||p' | sort -u)
scripts=$(printf '%s\n' "$new_links" | sed -n 's|^/etc/rc[0-6S]\.d/.* -> .*/||p' | sort -u)
for unit in $units; do
  echo "install-deps: disabling $unit, which the installation enabled"
  # The packages' own helper, as their maintainer scripts call it (it wants to be told the
  # package): it removes the unit's links and keeps it disabled through later upgrades.
  owner=$(dpkg -S "/lib/systemd/system/$unit" 2>/dev/null | cut -d: -f1 || true)
  $sudo env DPKG_MAINTSCRIPT_PACKAGE="${owner:-korvelcli}" deb-systemd-helper disable "$unit"
done
# What the helper leaves: an instance of a template (getty@tty1.service of getty@.service),
# a unit a package enabled by systemctl preset (systemd's own, where the test set brings
# systemd into a container): their links are removed, as systemctl disable removes them.
for link in $(new_services | sed -n 's|^\(/etc/systemd/system/[^ ]*\) -> .*|\1|p'); do
  echo "install-deps: removing $link, which the installation made"
  $sudo rm -f "$link"
done
for script in $scripts; do
  echo "install-deps: disabling init script $script, which the installation enabled"
  $sudo update-rc.d "$script" disable >/dev/null
done

left=$(new_services)
if [ -n "$left" ]; then
  echo "install-deps: these services are still enabled after the installation:" >&2
  printf '  %s\n' "$left" >&2
  exit 1
fi
exit $install_status
