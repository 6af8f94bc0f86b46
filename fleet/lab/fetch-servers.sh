#!/usr/bin/env bash
# Fetches Debian's Prometheus and Alertmanager packages and unpacks them into DEST, so that the
# lab runs them as its own processes: installed, their packages would enable and start system
# services. promtool comes with the prometheus package.
#
#   fetch-servers.sh DEST [--soft]
#
# DEST/root/usr/bin/{prometheus,promtool,prometheus-alertmanager} afterwards. apt-get works with
# a sources list and state folders of its own under DEST/apt, for the machine's own Debian
# release from the first archive its apt sources name: the machine's apt configuration and
# package state are never changed. With --soft a failure is written to DEST/unavailable (for the
# tests to say why they skip) and the script ends with 0. Nothing is fetched again once the
# programs are there.
set -euo pipefail
dest=${1:?usage: fetch-servers.sh DEST [--soft]}
soft=${2:-}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
rm -f "$dest/unavailable"
packages=(prometheus prometheus-alertmanager)

give_up() {
  if [ "$soft" = --soft ]; then
    echo "$*" >"$dest/unavailable"
    echo "Prometheus and Alertmanager not available: $*"
    exit 0
  fi
  echo "fetch-servers.sh: $*" >&2
  exit 1
}

bin=$dest/root/usr/bin
if [ -x "$bin/prometheus" ] && [ -x "$bin/promtool" ] && [ -x "$bin/prometheus-alertmanager" ] &&
  [ -s "$dest/versions" ]; then
  exit 0
fi

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || give_up "no VERSION_CODENAME in /etc/os-release"
. "$(dirname "$0")/../../scripts/apt-download.sh"
apt=$dest/apt
rm -rf "$dest/root" "$dest/versions"
apt_download "$apt" "$suite $suite-updates" "${packages[@]}"
for deb in "$apt/debs"/*.deb; do
  dpkg-deb -x "$deb" "$dest/root"
  basename "$deb" >>"$dest/versions"
done
rm -rf "$apt/debs" "$apt/cache"
for tool in prometheus promtool prometheus-alertmanager; do
  [ -x "$bin/$tool" ] || give_up "the packages hold no usr/bin/$tool"
done
echo "Prometheus and Alertmanager: $(tr '\n' ' ' <"$dest/versions")"
