#!/usr/bin/env bash
# The alert rules: promtool check rules (production's and the lab's copy), promtool's unit
# tests of every alert, the example Prometheus configuration, and the lab copy's durations.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/servers.sh"
rules=$repo/fleet/prometheus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$rules/scale-durations.py" 4320 "$rules/korvel-alerts.yml" "$tmp/korvel-alerts.lab.yml"
"$promtool" check rules "$rules/korvel-alerts.yml" "$tmp/korvel-alerts.lab.yml"
"$promtool" check config "$rules/prometheus.example.yml"
(cd "$rules/tests" && "$promtool" test rules korvel-alerts.test.yml)
cd "$rules/tests"
/usr/bin/python3 -m unittest -v test_scale_durations
