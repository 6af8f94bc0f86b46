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
mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed -n 's/^URIs:[[:space:]]*//p' "$f" | tr ' ' '\n'
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] && sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' "$f"
  done
}
uri=$(mirror | grep -v -e security -e '^$' | head -n 1 || true)
[ -n "$uri" ] || give_up "no Debian archive in this machine's apt sources"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -e "$keyring" ] || give_up "no $keyring to check the $suite archive with"

apt=$dest/apt
rm -rf "$apt" "$dest/root" "$dest/versions"
mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/preferences.d" "$apt/etc/sources.list.d" \
  "$apt/etc/trusted.gpg.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
{
  echo "deb [signed-by=$keyring] $uri $suite main"
  echo "deb [signed-by=$keyring] $uri $suite-updates main"
} >"$apt/etc/sources.list"
: >"$apt/state/status"
opts=(
  -o "Dir::Etc=$apt/etc" -o "Dir::State=$apt/state" -o "Dir::State::status=$apt/state/status"
  -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)"
  -o "APT::Architectures::=amd64" -o "Acquire::Languages=none" -o "Acquire::Retries=2"
)
apt-get "${opts[@]}" -qq update >"$apt/update.log" 2>&1 ||
  give_up "apt-get update from $uri $suite failed: $(tail -n 3 "$apt/update.log" | tr '\n' ' ')"
(cd "$apt/debs" && apt-get "${opts[@]}" -qq download "${packages[@]}") >"$apt/download.log" 2>&1 ||
  give_up "apt-get download ${packages[*]} ($suite) failed: $(tail -n 3 "$apt/download.log" | tr '\n' ' ')"
for deb in "$apt/debs"/*.deb; do
  dpkg-deb -x "$deb" "$dest/root"
  basename "$deb" >>"$dest/versions"
done
rm -rf "$apt/debs" "$apt/cache"
for tool in prometheus promtool prometheus-alertmanager; do
  [ -x "$bin/$tool" ] || give_up "the packages hold no usr/bin/$tool"
done
echo "Prometheus and Alertmanager: $(tr '\n' ' ' <"$dest/versions")"
