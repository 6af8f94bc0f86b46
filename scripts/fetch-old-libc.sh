#!/usr/bin/env bash
# Fetches Debian 11's C library (glibc 2.31), so that the tests can run the host build under a
# C library older than this machine's, through that library's own loader:
#   DEST/ld.so --library-path DEST/lib:... build/host/korvelcli ...
#
#   fetch-old-libc.sh DEST [--soft]
#
# apt-get works with a sources list and state folders of its own under DEST/apt: the machine's
# apt configuration and package state are never changed. The mirror is the one of the machine's
# own apt sources. With --soft a failure is written to DEST/unavailable (for the tests to say
# why they skip) and the script ends with 0. Nothing is fetched again once DEST/ld.so is there.
set -euo pipefail
dest=${1:?usage: fetch-old-libc.sh DEST [--soft]}
soft=${2:-}
suite=bullseye
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
rm -f "$dest/unavailable"

give_up() {
  if [ "$soft" = --soft ]; then
    echo "$*" >"$dest/unavailable"
    echo "old C library not available: $*"
    exit 0
  fi
  echo "fetch-old-libc.sh: $*" >&2
  exit 1
}

if [ -x "$dest/ld.so" ] && [ -e "$dest/lib/libc.so.6" ] && [ -s "$dest/version" ]; then
  exit 0
fi

# The first Debian archive the machine's own sources name (not the security archive, which has
# no release of its own for the suite's packages).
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
rm -rf "$apt" "$dest/root"
mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/preferences.d" "$apt/etc/sources.list.d" \
  "$apt/etc/trusted.gpg.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
echo "deb [signed-by=$keyring] $uri $suite main" >"$apt/etc/sources.list"
: >"$apt/state/status"
opts=(
  -o "Dir::Etc=$apt/etc" -o "Dir::State=$apt/state" -o "Dir::State::status=$apt/state/status"
  -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)"
  -o "APT::Architectures::=amd64" -o "Acquire::Languages=none" -o "Acquire::Retries=2"
)
apt-get "${opts[@]}" -qq update >"$apt/update.log" 2>&1 ||
  give_up "apt-get update from $uri $suite failed: $(tail -n 3 "$apt/update.log" | tr '\n' ' ')"
(cd "$apt/debs" && apt-get "${opts[@]}" -qq download libc6:amd64) >"$apt/download.log" 2>&1 ||
  give_up "apt-get download libc6 ($suite) failed: $(tail -n 3 "$apt/download.log" | tr '\n' ' ')"
deb=$(ls "$apt/debs"/libc6_*_amd64.deb)
dpkg-deb -x "$deb" "$dest/root"
libdir=$dest/root/lib/x86_64-linux-gnu
loader=$(ls "$libdir"/ld-2.*.so 2>/dev/null | head -n 1)
[ -n "$loader" ] || give_up "$(basename "$deb") holds no ld-2.*.so"
ln -sfn "$loader" "$dest/ld.so"
ln -sfn "$libdir" "$dest/lib"
"$dest/ld.so" --library-path "$libdir" "$libdir/libc.so.6" | head -n 1 >"$dest/version"
echo "old C library: $(basename "$deb"), $(cat "$dest/version")"
