#!/usr/bin/env bash
# Fetches Debian 11's C library (glibc 2.31), so that the tests can run the host build under a
# C library older than this machine's, through that library's own loader:
#   DEST/ld.so --library-path DEST/lib:... build/host/korvelcli ...
#
#   fetch-old-libc.sh DEST [--soft]
#
# apt-get works under DEST/apt, never with the machine's apt configuration and package state
# (scripts/apt-download.sh); the mirror is the one of the machine's own apt sources. With --soft
# a failure is written to DEST/unavailable (for the tests to say why they skip) and the script
# ends with 0. Nothing is fetched again once DEST/ld.so is there.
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

. "$(dirname "$0")/apt-download.sh"
apt=$dest/apt
rm -rf "$dest/root"
apt_download "$apt" "$suite" libc6:amd64
deb=$(ls "$apt/debs"/libc6_*_amd64.deb)
dpkg-deb -x "$deb" "$dest/root"
libdir=$dest/root/lib/x86_64-linux-gnu
loader=$(ls "$libdir"/ld-2.*.so 2>/dev/null | head -n 1)
[ -n "$loader" ] || give_up "$(basename "$deb") holds no ld-2.*.so"
ln -sfn "$loader" "$dest/ld.so"
ln -sfn "$libdir" "$dest/lib"
"$dest/ld.so" --library-path "$libdir" "$libdir/libc.so.6" | head -n 1 >"$dest/version"
echo "old C library: $(basename "$deb"), $(cat "$dest/version")"
