#!/usr/bin/env bash
# Whether a korvelcli binary may go on an ESXi host, for the packers (make-vib.sh,
# make-bundle.sh): it must be the host build, linked to the host's libvmkmgmt.so and needing
# only the C library's own libraries besides it, and need no C library symbol version above
# the ceiling. Says why not on standard error and exits 1.
#   check-host-binary.sh BINARY [GLIBC_CEILING]
set -euo pipefail
binary=$1 ceiling=GLIBC_${2:-2.17}
refuse() {
  echo "refusing to package $binary: $*" >&2
  exit 1
}
[ -f "$binary" ] || refuse "no such file"
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
if grep -qx 'libkorvel-simhost.so' <<<"$needed"; then
  refuse "it is linked to the simulated host (libkorvel-simhost.so); package the host build (build/host/korvelcli)"
fi
grep -qx 'libvmkmgmt.so' <<<"$needed" || refuse "it does not link the host's libvmkmgmt.so"
while read -r lib; do
  case "$lib" in
    libvmkmgmt.so | libc.so.6 | libm.so.6) ;;
    *) refuse "it needs $lib, which a host does not provide" ;;
  esac
done <<<"$needed"
top=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV | tail -n 1)
if [ -n "$top" ] && [ "$(printf '%s\n%s\n' "$top" "$ceiling" | sort -V | tail -n 1)" != "$ceiling" ]; then
  refuse "it needs $top of the C library, above the $ceiling of ESXi's userworlds"
fi
