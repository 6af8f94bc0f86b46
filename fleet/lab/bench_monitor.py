#!/usr/bin/python3
"""The monitoring benchmark's driver (fleet/lab/bench-monitor.sh runs it in the lab's
controller namespace): every lab host probed every INTERVAL seconds, the probes spread evenly
over the interval as Prometheus spreads its scrapes, first as a bare `ssh host` running the
same three commands (a new connection each time) and through the exporter, in WINDOWS
windows of each in turn (so that both meet the machine's load alike): DURATION seconds
through the exporter in all, BARE_DURATION seconds bare. Prints the latencies (median, p99), the probes that failed, the exporter's CPU per
probe (its own and its ssh clients', and the shared connections' masters) and its peak
memory, with the machine's load; writes the same as JSON.

    bench_monitor.py --exporter URL --pid PID --config exporter.yml --lab LAB --out FILE
                     [--interval 15] [--duration 300] [--bare-duration 150] [--windows 5]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "exporter"))
import korvel_exporter as kx  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def expected_success(lab):
    """{host: whether its probe should succeed}, from what the lab planted."""
    plants = {}
    with open(os.path.join(lab, "planted.tsv"), encoding="utf-8") as f:
        for line in f:
            host, what, _, _ = line.rstrip("\n").split("\t")
            plants.setdefault(host, set()).add(what)
    return {h: "working" in p for h, p in plants.items()}


def cpu_of(pid):
    """(own CPU seconds, reaped children's CPU seconds) of a process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime) / TICK, (cutime + cstime) / TICK


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return None


def masters_cpu(control_prefix):
    """CPU seconds of the shared connections' master processes (ssh ... [mux])."""
    total = 0.0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace")
            if control_prefix not in cmdline or "[mux]" not in cmdline:
                continue
            own, _ = cpu_of(int(entry))
            total += own
        except OSError:
            continue
    return total


def loadavg():
    with open("/proc/loadavg") as f:
        return [float(x) for x in f.read().split()[:3]]


def run_schedule(hosts, interval, duration, probe, workers=48):
    """Runs probe(host) for every host every interval seconds for duration seconds, the hosts
    spread evenly over each interval. Returns [(host, latency, ok, seconds from the start,
    load then)]."""
    jobs = []
    rounds = max(1, int(round(duration / interval)))
    start = time.monotonic() + 0.5
    for k in range(rounds):
        for i, host in enumerate(hosts):
            jobs.append((start + k * interval + i * interval / len(hosts), host))
    jobs.sort()
    lock = threading.Lock()
    results = []
    it = iter(jobs)

    def worker():
        while True:
            with lock:
                job = next(it, None)
            if job is None:
                return
            at, host = job
            delay = at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            t0 = time.monotonic()
            ok = probe(host)
            latency = time.monotonic() - t0
            with lock:
                results.append((host, latency, ok, t0 - start, loadavg()[0]))

    threads = [threading.Thread(target=worker) for _ in range(min(workers, len(jobs)))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def quantiles(latencies):
    latencies = sorted(latencies)
    return (round(statistics.median(latencies), 4),
            round(latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))], 4))


def summary(windows, expected):
    """Latency and failures of a list of windows, each a list of results, and of each window on
    its own (the machine is shared, and its load moves)."""
    results = [r for w in windows for r in w]
    failed = [r for r in results if r[2] != expected[r[0]]]
    median, p99 = quantiles(r[1] for r in results)
    out = {
        "probes": len(results),
        "median_s": median,
        "p99_s": p99,
        "max_s": round(max(r[1] for r in results), 4),
        "failed": len(failed),
        "failed_hosts": sorted({r[0] for r in failed}),
        "per_window": [],
    }
    for w in windows:
        m, p = quantiles(r[1] for r in w)
        out["per_window"].append({"probes": len(w), "median_s": m, "p99_s": p,
                                  "load": round(statistics.median(r[4] for r in w), 1)})
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exporter", required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--lab", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--interval", type=float, default=15)
    parser.add_argument("--duration", type=float, default=300)
    parser.add_argument("--bare-duration", type=float, default=150)
    parser.add_argument("--windows", type=int, default=5)
    args = parser.parse_args()
    config = kx.load_config(args.config)
    targets = kx.TargetList(config, lambda m: None).current()
    hosts = sorted(targets)
    expected = expected_success(args.lab)
    report = {"hosts": len(hosts), "interval_s": args.interval, "cpus": os.cpu_count()}

    # Bare: a new ssh connection per probe, the same three commands, the same checks.
    config.ssh.control_persist = 0
    bare_prober = kx.Prober(config, kx.ExporterMetrics(), lambda m: None)

    def bare(host):
        argv = bare_prober.ssh_argv(targets[host], 20)
        try:
            p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=20, check=False)
        except subprocess.TimeoutExpired:
            return False
        reading = kx.read_output(p.stdout)
        return p.returncode == 0 and all(s.status == 0 and s.problem is None for s in reading.values())

    def through_exporter(host):
        request = urllib.request.Request(
            "%s/probe?target=%s" % (args.exporter, host),
            headers={"X-Prometheus-Scrape-Timeout-Seconds": str(args.interval)})
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                body = r.read().decode("utf-8")
        except OSError:
            return None
        return "\nkorvel_probe_success 1.0\n" in "\n" + body

    # Windows of the exporter and of bare ssh in turn, so that both meet the same load.
    exporter_windows, bare_windows = [], []
    exporter_cpu = clients_cpu = bare_cpu = 0.0
    for _ in range(args.windows):
        own0, kids0 = cpu_of(args.pid)
        exporter_windows.append(run_schedule(hosts, args.interval, args.duration / args.windows, through_exporter))
        own1, kids1 = cpu_of(args.pid)
        exporter_cpu += own1 - own0
        clients_cpu += kids1 - kids0
        t0 = os.times()
        bare_windows.append(run_schedule(hosts, args.interval, args.bare_duration / args.windows, bare))
        t1 = os.times()
        bare_cpu += t1.children_user - t0.children_user + t1.children_system - t0.children_system
    bare_prober.close()
    masters = masters_cpu("korvel-exporter-")
    report["bare"] = summary(bare_windows, expected)
    report["bare"]["client_cpu_ms_per_probe"] = round(1000 * bare_cpu / report["bare"]["probes"], 2)
    report["exporter"] = summary(exporter_windows, expected)
    n = report["exporter"]["probes"]
    # The first round opens each host's shared connection; the rest use it.
    later = [r[1] for w in exporter_windows for r in w] [len(hosts):]
    report["exporter"].update({
        "after_first_round": dict(zip(("median_s", "p99_s"), quantiles(later))),
        "exporter_cpu_ms_per_probe": round(1000 * exporter_cpu / n, 2),
        "ssh_clients_cpu_ms_per_probe": round(1000 * clients_cpu / n, 2),
        "ssh_masters_cpu_ms_per_probe": round(1000 * masters / n, 2),
        "peak_rss_mib": round(peak_rss_mib(args.pid), 1),
    })
    with open(args.out, "w") as f:
        json.dump(report, f, indent=2)
    b, e = report["bare"], report["exporter"]
    print("hosts %d, a probe of each every %g s, %d windows of the exporter and of bare ssh in turn; "
          "%d cores" % (len(hosts), args.interval, args.windows, os.cpu_count()))
    print("bare ssh:  %5d probes, median %.3f s, p99 %.3f s, failed %d, ssh client CPU %.1f ms a probe"
          % (b["probes"], b["median_s"], b["p99_s"], b["failed"], b["client_cpu_ms_per_probe"]))
    print("exporter:  %5d probes, median %.3f s, p99 %.3f s, failed %d, CPU a probe: exporter %.1f ms, "
          "ssh clients %.1f ms, shared connections %.1f ms; peak memory %.1f MiB"
          % (e["probes"], e["median_s"], e["p99_s"], e["failed"], e["exporter_cpu_ms_per_probe"],
             e["ssh_clients_cpu_ms_per_probe"], e["ssh_masters_cpu_ms_per_probe"], e["peak_rss_mib"]))
    print("exporter after its first round (connections shared): median %.3f s, p99 %.3f s"
          % (e["after_first_round"]["median_s"], e["after_first_round"]["p99_s"]))
    for k in range(args.windows):
        we, wb = e["per_window"][k], b["per_window"][k]
        print("window %d: exporter %.3f / %.3f s (load %.0f), bare ssh %.3f / %.3f s (load %.0f)"
              % (k + 1, we["median_s"], we["p99_s"], we["load"], wb["median_s"], wb["p99_s"], wb["load"]))
    if e["failed_hosts"] or b["failed_hosts"]:
        print("failed: bare %s, exporter %s" % (b["failed_hosts"], e["failed_hosts"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
