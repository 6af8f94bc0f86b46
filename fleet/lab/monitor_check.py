#!/usr/bin/python3
"""The assertions of fleet/lab/monitor.sh, through Prometheus's HTTP API and the webhook's
file, against what the lab planted (LAB/planted.tsv):

- every port of every working host has its series, with the labels the lab gives it: port
  settings, module health, each monitored lane's readings; a failed host has none;
- the alerts firing are exactly those planted: KorvelModuleAlarm for each ALARM port,
  KorvelModuleWarning for each WARNING port, KorvelModuleError for each port whose module
  read fails, KorvelRxPowerDegrading for each fading lane, KorvelProbeFailed for each host
  without the plugin or down; and each of them was delivered to the webhook, nothing else.

    monitor_check.py --lab LAB --out DIR --prometheus URL [--timeout SECONDS]

Waits (bounded by --timeout) until everything holds, then checks that it still holds a few
evaluations later, so that an alert firing late is seen too. Prints what is missing or extra.
"""
import argparse
import json
import os
import sys
import time
import urllib.parse
import urllib.request

PORTS = ("vmnic0", "vmnic1", "vmnic2", "vmnic3", "vmnic4", "vmnic5", "vmnic6")
COPPER = ("vmnic1", "vmnic3", "vmnic4")
# The lanes each optic of a lab host reports: SFPs one, the QSFP in vmnic2 four.
LANES = {"vmnic0": ("1",), "vmnic2": ("1", "2", "3", "4"), "vmnic6": ("1",)}
# How long everything must go on holding once it first did.
HOLD = 4.0


def planted(lab):
    hosts = {}
    with open(os.path.join(lab, "planted.tsv"), encoding="utf-8") as f:
        for line in f:
            host, what, vmnic, _ = line.rstrip("\n").split("\t")
            hosts.setdefault(host, []).append((what, vmnic))
    return hosts


def expectations(hosts):
    """(series per working host, alerts) the lab's plants call for."""
    series, alerts = {}, set()
    for host, items in hosts.items():
        roles = [w for w, _ in items if w in ("working", "down", "no-plugin")]
        if roles != ["working"]:
            alerts.add(("KorvelProbeFailed", host, "", ""))
            continue
        health = {p: "OK" for p in PORTS}
        health.update({p: "NOT MONITORED" for p in COPPER})
        health["vmnic5"] = "NO MODULE"
        lanes = dict(LANES)
        for what, vmnic in items:
            if what == "alarm":
                health[vmnic] = "ALARM"
                alerts.add(("KorvelModuleAlarm", host, vmnic, ""))
            elif what == "warning":
                health[vmnic] = "WARNING"
                alerts.add(("KorvelModuleWarning", host, vmnic, ""))
            elif what == "no-module":
                health[vmnic] = "NO MODULE"
                lanes.pop(vmnic, None)
            elif what == "fault":
                health[vmnic] = "ERROR"
                lanes.pop(vmnic, None)
                alerts.add(("KorvelModuleError", host, vmnic, ""))
            elif what == "degrading":
                alerts.add(("KorvelRxPowerDegrading", host, vmnic, "1"))
        series[host] = {
            "health": health,
            "lanes": {(v, lane) for v, ls in lanes.items() for lane in ls},
        }
    return series, alerts


class Prometheus:
    def __init__(self, url):
        self.url = url.rstrip("/")

    def get(self, path, **params):
        query = urllib.parse.urlencode(params)
        with urllib.request.urlopen("%s%s?%s" % (self.url, path, query), timeout=5) as r:
            body = json.load(r)
        if body.get("status") != "success":
            raise RuntimeError("%s: %s" % (path, body))
        return body["data"]

    def query(self, expr):
        return self.get("/api/v1/query", query=expr)["result"]


def check_series(prom, hosts, series):
    """The problems with the series, [] when every port has what it should."""
    problems = []
    success = {r["metric"].get("instance"): r["value"][1] for r in prom.query('korvel_probe_success{job="korvel"}')}
    for host in hosts:
        want = "1" if host in series else "0"
        if success.get(host) != want:
            problems.append("%s: korvel_probe_success is %s, not %s" % (host, success.get(host), want))
    ports = {}
    for r in prom.query('korvel_port_info{job="korvel"}'):
        m = r["metric"]
        ports.setdefault(m["instance"], {})[m["vmnic"]] = m
    health = {}
    for r in prom.query('korvel_module_health{job="korvel"} == 1'):
        m = r["metric"]
        health.setdefault(m["instance"], {})[m["vmnic"]] = m["health"]
    states = {}
    for r in prom.query('count by (instance, vmnic) (korvel_module_health{job="korvel"})'):
        states[(r["metric"]["instance"], r["metric"]["vmnic"])] = r["value"][1]
    lanes = {}
    for r in prom.query('korvel_module_rx_power_dbm{job="korvel"}'):
        m = r["metric"]
        lanes.setdefault(m["instance"], set()).add((m["vmnic"], m["lane"]))
    for name in ("korvel_module_tx_power_dbm", "korvel_module_tx_bias_amperes",
                 "korvel_module_rx_loss_of_signal", "korvel_module_tx_fault"):
        got = {}
        for r in prom.query('%s{job="korvel"}' % name):
            m = r["metric"]
            got.setdefault(m["instance"], set()).add((m["vmnic"], m["lane"]))
        for host, want in series.items():
            if got.get(host, set()) != want["lanes"]:
                problems.append("%s: %s for %s, not %s" % (host, name, sorted(got.get(host, ())), sorted(want["lanes"])))
    info = {}
    for r in prom.query('korvel_module_info{job="korvel"}'):
        m = r["metric"]
        info.setdefault(m["instance"], {})[m["vmnic"]] = m
    for host, want in series.items():
        got_ports = ports.get(host, {})
        if sorted(got_ports) != list(PORTS):
            problems.append("%s: korvel_port_info for %s" % (host, sorted(got_ports)))
        for vmnic, m in got_ports.items():
            if not m.get("driver") or not m.get("requested_fec"):
                problems.append("%s %s: port labels %s" % (host, vmnic, m))
        if health.get(host, {}) != want["health"]:
            problems.append("%s: health %s, not %s" % (host, health.get(host), want["health"]))
        for vmnic in PORTS:
            if states.get((host, vmnic)) != "6":
                problems.append("%s %s: %s health series, not 6" % (host, vmnic, states.get((host, vmnic))))
        if lanes.get(host, set()) != want["lanes"]:
            problems.append("%s: Rx lanes %s, not %s" % (host, sorted(lanes.get(host, ())), sorted(want["lanes"])))
        for vmnic, m in info.get(host, {}).items():
            if not m.get("vendor") or not m.get("serial_number"):
                problems.append("%s %s: module labels %s" % (host, vmnic, m))
        modules = {v for v, h in want["health"].items() if h not in ("NO MODULE", "ERROR")}
        if set(info.get(host, {})) != modules:
            problems.append("%s: korvel_module_info for %s, not %s" % (host, sorted(info.get(host, {})), sorted(modules)))
    for host in hosts:
        if host not in series and (host in ports or host in health or host in lanes):
            problems.append("%s: a failed host has port or module series" % host)
    return problems


def key_of(labels):
    return (labels.get("alertname", ""), labels.get("instance", ""), labels.get("vmnic", ""), labels.get("lane", ""))


def firing(prom):
    return {key_of(a["labels"]) for a in prom.get("/api/v1/alerts")["alerts"] if a["state"] == "firing"}


def delivered(path):
    got = set()
    if not os.path.exists(path):
        return got
    with open(path, encoding="utf-8") as f:
        for line in f:
            for alert in json.loads(line).get("alerts", []):
                if alert.get("status") == "firing":
                    got.add(key_of(alert.get("labels", {})))
    return got


def problems_now(prom, hosts, series, alerts, webhook):
    problems = check_series(prom, hosts, series)
    fired = firing(prom)
    for a in sorted(alerts - fired):
        problems.append("not firing: %s" % (a,))
    for a in sorted(fired - alerts):
        problems.append("firing but not planted: %s" % (a,))
    sent = delivered(webhook)
    for a in sorted(alerts - sent):
        problems.append("not delivered to the webhook: %s" % (a,))
    for a in sorted(sent - alerts):
        problems.append("delivered but not planted: %s" % (a,))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lab", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--prometheus", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    hosts = planted(args.lab)
    series, alerts = expectations(hosts)
    if not any(a[0] == "KorvelRxPowerDegrading" for a in alerts):
        sys.exit("monitor check: the lab planted no fading module")
    prom = Prometheus(args.prometheus)
    webhook = os.path.join(args.out, "webhook.jsonl")
    start = time.monotonic()
    deadline = start + args.timeout
    held_since = None
    problems = ["nothing checked yet"]
    while time.monotonic() < deadline:
        try:
            problems = problems_now(prom, hosts, series, alerts, webhook)
        except (OSError, ValueError, RuntimeError) as e:
            problems = ["Prometheus: %s" % e]
        if problems:
            held_since = None
        elif held_since is None:
            held_since = time.monotonic()
            print("monitor check: all held after %.1f s; checking that it goes on holding" % (held_since - start))
        elif time.monotonic() - held_since >= HOLD:
            print("monitor check: %d hosts, %d alerts firing and delivered as planted:" % (len(hosts), len(alerts)))
            for a in sorted(alerts):
                print("  %s %s" % (a[0], " ".join(x for x in a[1:] if x)))
            return 0
        time.sleep(0.5)
    print("monitor check: failed after %.0f s:" % args.timeout)
    for p in problems:
        print("  " + p)
    return 1


if __name__ == "__main__":
    sys.exit(main())
