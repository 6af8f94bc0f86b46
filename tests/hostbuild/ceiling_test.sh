#!/usr/bin/env bash
# What a host's C library must provide: no object an ESXi host (or the old C library of the
# tests) loads from this build may need a symbol version above the ceiling, and the host
# build needs no library besides the host's management library and the C library's own.
#   ceiling_test.sh CEILING HOST_KORVELCLI STANDIN_LIB...
set -euo pipefail
ceiling=GLIBC_$1 host=$2
shift 2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for object in "$host" "$@"; do
  versions=$(objdump -T "$object" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV)
  top=$(tail -n 1 <<<"$versions")
  [ -n "$top" ] || fail "$object: objdump -T shows no C library version at all"
  above=$(printf '%s\n' "$versions" | while read -r v; do
    [ "$(printf '%s\n%s\n' "$v" "$ceiling" | sort -V | tail -n 1)" = "$ceiling" ] || echo "$v"
  done)
  [ -z "$above" ] ||
    fail "$object needs $(echo $above) of the C library, above $ceiling:"$'\n'"$(objdump -T "$object" | grep -F "$(tail -n 1 <<<"$above")")"
  echo "$object: up to $top"
done
needed=$(readelf -d "$host" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libm.so.6 libvmkmgmt.so " ] ||
  fail "$host needs [$needed], not only libvmkmgmt.so, libc.so.6 and libm.so.6"
echo "$host needs [$needed]"
