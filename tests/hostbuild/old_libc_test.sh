#!/usr/bin/env bash
# The host build runs under Debian 11's C library (glibc 2.31), older than this machine's,
# with the simulated host (built to the same ceiling) standing in as libvmkmgmt.so, and prints
# what it prints under this machine's: started through the old loader (ld.so PROGRAM), and
# started by the kernel as a host starts it, a copy whose program interpreter is the old
# loader. The tool's signatures are made by a static constructor: the channels open and the
# ports are listed only when the old start routine ran the program's init array.
#   old_libc_test.sh HOST_KORVELCLI STANDIN_DIR OLD_LIBC_DIR
# Exits 77 (skipped) when the old C library could not be fetched, saying why.
set -euo pipefail
host=$1 standin=$2 old=$3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [ ! -x "$old/ld.so" ]; then
  echo "SKIP: no old C library in $old: $(cat "$old/unavailable" 2>/dev/null || echo 'not fetched')"
  exit 77
fi
echo "old C library: $(cat "$old/version")"
grep -q 'release version 2\.31\.' "$old/version" || fail "not glibc 2.31: $(cat "$old/version")"
loader=("$old/ld.so" --library-path "$old/lib:$standin")

# The premise: the tool has a static constructor of its own besides the C runtime's.
grep -q '_GLOBAL__sub_I_channel' <<<"$(nm "$host")" ||
  fail "no static constructor in channel.cpp any more; this test proves nothing"
# Every library comes from the old C library or the stand-in, none from this machine.
list=$("${loader[@]}" --list "$host")
for lib in libc.so.6 libm.so.6; do
  grep -q "$lib => $old/lib/$lib" <<<"$list" || fail "$lib not from the old C library:"$'\n'"$list"
done
grep -q "libvmkmgmt.so => $standin/libvmkmgmt.so" <<<"$list" || fail "no stand-in:"$'\n'"$list"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run() {
  local name=$1
  shift
  set +e
  env -i PATH=/usr/bin:/bin HOME="$tmp" KORVEL_SIMHOST="$tmp/$name.json" LD_LIBRARY_PATH="$standin" \
    "$@" "$host" korvel-plugin korvel.fec.list >"$tmp/$name.out" 2>"$tmp/$name.err"
  echo $? >"$tmp/$name.rc"
  set -e
}
run old "${loader[@]}"
run new
# The same bytes but the interpreter's path.
cp "$host" "$tmp/korvelcli"
patchelf --set-interpreter "$(readlink -f "$old/ld.so")" "$tmp/korvelcli"
host=$tmp/korvelcli
standin=$old/lib:$standin
grep -q "libc.so.6 => $old/lib/libc.so.6" <<<"$(LD_LIBRARY_PATH="$standin" LD_TRACE_LOADED_OBJECTS=1 "$host")" ||
  fail "the copy started by the kernel does not load the old C library"
run exec
for run in old exec; do
  [ "$(cat "$tmp/$run.rc")" = 0 ] || fail "$run: exit status $(cat "$tmp/$run.rc"): $(cat "$tmp/$run.err" "$tmp/$run.out")"
  [ ! -s "$tmp/$run.err" ] || fail "$run: standard error: $(cat "$tmp/$run.err")"
  # Six opens with the constructor's signatures: tolvn, solq and tolvn-ens ports listed.
  for port in vmnic0 vmnic2 vmnic6; do
    grep -q "$port" "$tmp/$run.out" || fail "$run: $port not listed: the signatures were not made?"$'\n'"$(cat "$tmp/$run.out")"
  done
  cmp -s "$tmp/$run.out" "$tmp/new.out" ||
    fail "$run: the document differs from the run under this machine's C library:"$'\n'"$(diff "$tmp/new.out" "$tmp/$run.out")"
done
echo "korvel.fec.list under glibc $(sed 's/.*version //; s/\.$//' "$old/version") (through its loader, and started by the kernel) equals the run under this machine's C library"
