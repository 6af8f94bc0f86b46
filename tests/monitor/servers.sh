# Sourced by the monitoring tests: promtool and the servers, or exit 77 saying why not.
: "${KORVEL_SERVERS_DIR:?set KORVEL_SERVERS_DIR to the folder fetch-servers.sh fills}"
if [ -e "$KORVEL_SERVERS_DIR/unavailable" ]; then
  echo "skipped: Prometheus and Alertmanager could not be fetched: $(cat "$KORVEL_SERVERS_DIR/unavailable")"
  exit 77
fi
promtool=$(cd "$KORVEL_SERVERS_DIR" && pwd)/root/usr/bin/promtool
[ -x "$promtool" ] || { echo "no promtool in $KORVEL_SERVERS_DIR (fleet/lab/fetch-servers.sh)"; exit 1; }
