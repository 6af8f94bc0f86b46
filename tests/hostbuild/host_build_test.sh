#!/usr/bin/env bash
# The host build (build/host/korvelcli) loads as a host would load it: it needs only the
# C library and libvmkmgmt.so, by name, and nothing of this build tree; with the simulated
# host standing in under that name it does what the simulator build does, run for run.
#   host_build_test.sh HOST_KORVELCLI SIM_KORVELCLI STANDIN_DIR [sanitize]
set -euo pipefail
host=$1 sim=$2 standin=$3 sanitize=${4:-}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

dyn=$(readelf -d "$host")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dyn" | sort | tr '\n' ' ')
if [ "$sanitize" = sanitize ]; then
  # The sanitizer runtimes come on top; the platform library is still the host's.
  grep -qw 'libvmkmgmt.so' <<<"$needed" && ! grep -qw 'libkorvel-simhost.so' <<<"$needed" ||
    fail "needs [$needed]: not libvmkmgmt.so, or the simulated host"
else
  # The C library and its maths library (the module diagnostics take logarithms).
  [ "$needed" = "libc.so.6 libm.so.6 libvmkmgmt.so " ] ||
    fail "needs [$needed], not only libc.so.6, libm.so.6 and libvmkmgmt.so"
fi
# The C library versions it needs are checked by ceiling_test.sh.
runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p' <<<"$dyn")
[ "$runpath" = "/lib" ] || fail "run path [$runpath], not /lib"
! grep -q '(RPATH)' <<<"$dyn" || fail "has an RPATH, which LD_LIBRARY_PATH could not override"

# Without the stand-in the loader finds no libvmkmgmt.so here, so nothing else of ours can
# have been picked up.
if [ -e /lib/libvmkmgmt.so ] || [ -e /lib64/libvmkmgmt.so ]; then
  echo "this machine has a libvmkmgmt.so of its own; not checking the run without a stand-in"
else
  set +e
  err=$(env -u LD_LIBRARY_PATH "$host" korvel-plugin korvel.fec.list 2>&1 >/dev/null)
  rc=$?
  set -e
  [ $rc -eq 127 ] && grep -q 'libvmkmgmt.so' <<<"$err" ||
    fail "without a libvmkmgmt.so it ran (status $rc): $err"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Each build on a fresh demo host of its own, the same commands in the same order: a change
# made by one run must be seen by the next, and every document must be the same bytes.
commands=(
  "korvel.fec.list"
  "korvel.fec.set -n vmnic0 -m RS-FEC"
  "korvel.fec.get -n vmnic0"
  "korvel.admin.link.list"
  "korvel.module.read -n vmnic2"
  "korvel.sriovnic.vf.get -n vmnic2 -v 1"
  "korvel.pxq.list"
  "korvel.fec.get -n vmnic9"
)
for build in sim host; do
  tool=$sim
  [ $build = host ] && tool=$host
  for i in "${!commands[@]}"; do
    set +e
    # shellcheck disable=SC2086 # each command is split into its words
    env -i PATH=/usr/bin:/bin HOME="$tmp" KORVEL_SIMHOST="$tmp/$build.json" \
      LD_LIBRARY_PATH="$standin" "$tool" korvel-plugin ${commands[$i]} \
      >"$tmp/$build.$i.out" 2>"$tmp/$build.$i.err"
    echo $? >"$tmp/$build.$i.rc"
    set -e
  done
done
for i in "${!commands[@]}"; do
  for part in out err rc; do
    cmp -s "$tmp/sim.$i.$part" "$tmp/host.$i.$part" ||
      fail "${commands[$i]}: the host build's $part differs:"$'\n'"$(diff "$tmp/sim.$i.$part" "$tmp/host.$i.$part")"
  done
done
# The runs did reach the simulated host: the FEC change of run 2 is what run 3 reads.
grep -q 'RS-FEC' "$tmp/host.2.out" || fail "fec.get after fec.set shows no RS-FEC: $(cat "$tmp/host.2.out")"
grep -q 'vmnic2' "$tmp/host.0.out" || fail "fec.list lists no solq port: $(cat "$tmp/host.0.out")"
echo "host build: needs [$needed], run path /lib, ${#commands[@]} runs equal to the simulator build"
