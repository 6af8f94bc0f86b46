#!/usr/bin/env bash
# The host build is a 64-bit x86-64 position-independent executable, read from its ELF header
# and program headers: ESXi 8 runs only 64-bit userworlds.
#   elf_header_test.sh HOST_KORVELCLI
set -euo pipefail
host=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
byte() { od -An -tu1 -j"$1" -N1 "$host" | tr -d ' '; }
half() { od -An -tu2 -j"$1" -N2 --endian=little "$host" | tr -d ' '; }
[ "$(od -An -c -N4 "$host" | tr -d ' ')" = '177ELF' ] || fail "no ELF magic"
[ "$(byte 4)" = 2 ] || fail "EI_CLASS $(byte 4), not 2 (64-bit)"
[ "$(byte 5)" = 1 ] || fail "EI_DATA $(byte 5), not 1 (little-endian)"
[ "$(half 18)" = 62 ] || fail "e_machine $(half 18), not 62 (x86-64)"
# Position-independent: ET_DYN with a program interpreter (a shared library has none), and
# the linker's PIE flag.
[ "$(half 16)" = 3 ] || fail "e_type $(half 16), not 3 (ET_DYN): not position-independent"
grep -q "^ *INTERP " <<<"$(readelf -lW "$host")" || fail "no PT_INTERP: a shared library, not a program"
grep -q "FLAGS_1.*PIE" <<<"$(readelf -dW "$host")" || fail "DT_FLAGS_1 lacks PIE"
echo "$host: ELF64, little-endian, x86-64, ET_DYN with PT_INTERP and DF_1_PIE"
