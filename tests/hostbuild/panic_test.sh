#!/usr/bin/env bash
# The host build defines Panic and exports it, so that a management library calling it (as
# the host's userworld library does) finds it: the message on standard error, exit status -1.
#   panic_test.sh HOST_KORVELCLI PANIC_LIBRARY_DIR
set -euo pipefail
host=$1 lib=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
grep -Eq '\.text.* Panic$' <<<"$(objdump -T "$host")" || fail "the host build exports no Panic"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
set +e
env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$lib" "$host" korvel-plugin korvel.fec.list \
  >"$tmp/out" 2>"$tmp/err"
rc=$?
set -e
want='panic from the management library: tolvn_DrvMgmtToKernel, cookie 0'
[ "$(cat "$tmp/err")" = "$want" ] || fail "standard error [$(cat "$tmp/err")], not [$want]"
[ $rc -eq 255 ] || fail "exit status $rc, not 255 (-1)"
echo "Panic: [$want], exit status $rc"
