#!/usr/bin/env bash
# install-deps.sh installs a package that enables and starts a service, as Debian's
# maintainer scripts do (deb-systemd-helper enable, update-rc.d defaults, then
# deb-systemd-invoke or invoke-rc.d start): the start must be refused, the unit and the init
# script disabled again, and the machine's policy-rc.d left as it was. The probe package is
# built here, installed from its file (no network) and purged afterwards.
#
#   service_guard_test.sh INSTALL_DEPS
set -euo pipefail
install_deps=$1
name=korvel-guard-probe
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
for tool in dpkg-deb apt-get deb-systemd-helper update-rc.d; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool: not a Debian machine"; exit 77; }
done

work=$(mktemp -d)
started=/run/$name.started # written by the service, were it ever started
guarded=/run/$name.guarded # the policy-rc.d in force while the package was set up
cleanup() {
  dpkg --purge "$name" >/dev/null 2>&1 || true
  rm -rf "$work" "$started" "$guarded"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

policy=/usr/sbin/policy-rc.d
policy_before=$(sha256sum "$policy" 2>/dev/null || echo absent)

pkg=$work/pkg
mkdir -p "$pkg/DEBIAN" "$pkg/lib/systemd/system" "$pkg/etc/init.d"
cat >"$pkg/DEBIAN/control" <<CTL
Package: $name
Version: 1.0
Architecture: all
Maintainer: korvelcli tests <tests@invalid>
Description: probe of install-deps.sh's service guard
CTL
cat >"$pkg/lib/systemd/system/$name.service" <<UNIT
[Unit]
Description=probe of install-deps.sh's service guard
[Service]
Type=oneshot
ExecStart=/bin/touch $started
[Install]
WantedBy=multi-user.target
Alias=$name-alias.service
UNIT
cat >"$pkg/etc/init.d/$name" <<INIT
#!/bin/sh
### BEGIN INIT INFO
# Provides:          $name
# Required-Start:
# Required-Stop:
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: probe of install-deps.sh's service guard
### END INIT INFO
case "\$1" in
  start) touch $started ;;
esac
exit 0
INIT
chmod 0755 "$pkg/etc/init.d/$name"
cat >"$pkg/DEBIAN/postinst" <<POST
#!/bin/sh
set -e
if [ "\$1" = configure ]; then
  cp /usr/sbin/policy-rc.d $guarded 2>/dev/null || true
  deb-systemd-helper unmask $name.service >/dev/null || true
  deb-systemd-helper enable $name.service >/dev/null || true
  update-rc.d $name defaults >/dev/null
  if [ -d /run/systemd/system ]; then
    systemctl --system daemon-reload >/dev/null || true
    deb-systemd-invoke start $name.service
  else
    invoke-rc.d $name start
  fi
fi
POST
cat >"$pkg/DEBIAN/postrm" <<POSTRM
#!/bin/sh
set -e
if [ "\$1" = purge ]; then
  update-rc.d $name remove >/dev/null
  deb-systemd-helper purge $name.service >/dev/null || true
fi
POSTRM
chmod 0755 "$pkg/DEBIAN/postinst" "$pkg/DEBIAN/postrm"
dpkg-deb --root-owner-group --build "$pkg" "$work/$name.deb" >/dev/null

out=$(KORVEL_INSTALL_PACKAGES="$work/$name.deb" "$install_deps" test 2>&1) ||
  fail "install-deps.sh failed: $out"
echo "$out"

dpkg-query -W -f='${Status}' "$name" | grep -q 'install ok installed' || fail "the probe was not installed"
# The machine may have a policy-rc.d of its own that refuses too: the guard's must be the one.
grep -qF "korvelcli install-deps" "$guarded" 2>/dev/null || fail "the install ran without the guard's policy-rc.d"
# The guard saw what the maintainer script enabled, and undid it.
grep -qF "disabling $name.service" <<<"$out" || fail "the enabled unit went unnoticed"
grep -qF "disabling init script $name" <<<"$out" || fail "the enabled init script went unnoticed"
[ ! -e "$started" ] || fail "the service was started"
links=$(find /etc/systemd/system -type l -lname "*/$name*.service" 2>/dev/null)
[ -z "$links" ] || fail "the unit is still enabled: $links"
starts=$(find /etc/rc[0-6S].d -type l -name "S*$name" 2>/dev/null)
[ -z "$starts" ] || fail "the init script still starts: $starts"
if [ -d /run/systemd/system ]; then
  state=$(systemctl is-enabled "$name.service" 2>/dev/null || true)
  [ "$state" != enabled ] || fail "systemctl says $name.service is enabled"
  ! systemctl --quiet is-active "$name.service" || fail "systemctl says $name.service is active"
fi
[ "$(sha256sum "$policy" 2>/dev/null || echo absent)" = "$policy_before" ] ||
  fail "$policy was not put back as it was"
ls /usr/sbin/policy-rc.d.korvel-saved.* >/dev/null 2>&1 && fail "a saved policy-rc.d was left behind"
echo "PASS"
