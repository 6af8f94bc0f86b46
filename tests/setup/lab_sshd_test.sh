#!/usr/bin/env bash
# The fleet lab's sshd is Debian's /usr/sbin/sshd (openssh-server, installed by the test set),
# started by the lab as its own process in each lab host's namespace: the package's own
# service is neither enabled nor running.
set -euo pipefail
fail() {
  echo "FAIL: $*"
  exit 1
}
sshd=$(command -v sshd || echo /usr/sbin/sshd) # as fleet/lab/up.sh finds it
[ "$sshd" = /usr/sbin/sshd ] || fail "the lab would run $sshd, not the package's /usr/sbin/sshd"
owner=$(dpkg -S /usr/sbin/sshd 2>/dev/null | cut -d: -f1) || fail "no package owns /usr/sbin/sshd"
[ "$owner" = openssh-server ] || fail "/usr/sbin/sshd comes from $owner"

# Its units and init script, as the package ships them.
units=$(dpkg -L openssh-server | grep -E '^/lib/systemd/system/[^/]+\.(service|socket|target)$' | xargs -rn1 basename)
[ -n "$units" ] || fail "openssh-server lists no systemd units"
enabled=()
for unit in $units; do
  links=$(find /etc/systemd/system -type l -lname "*/$unit" 2>/dev/null)
  [ -z "$links" ] || enabled+=("$unit ($links)")
  if [ -d /run/systemd/system ] && systemctl --quiet is-active "$unit"; then
    enabled+=("$unit is active")
  fi
done
starts=$(find /etc/rc[0-6S].d -type l -name 'S*' -lname '*/init.d/ssh' 2>/dev/null)
[ -z "$starts" ] || enabled+=("init script ssh ($starts)")
if [ ${#enabled[@]} -gt 0 ]; then
  # install-deps.sh never leaves it so; someone may have enabled it on purpose, which only a
  # machine that is to be as installed (CI) may not have.
  msg=$(printf '%s; ' "${enabled[@]}")
  if [ "${KORVEL_REQUIRE_ALL:-}" = 1 ]; then
    fail "the SSH service is enabled or running: $msg"
  fi
  echo "SKIP: the SSH service is enabled or running, not by install-deps.sh: $msg"
  exit 77
fi
echo "PASS: the lab runs $sshd of $owner; $(echo $units) not enabled"
