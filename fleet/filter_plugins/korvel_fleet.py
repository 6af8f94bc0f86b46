# Turns what the raw task brought back from each host into the report's rows.
#
# ESXi has no Python, so the play can only run `raw`: its output is a pseudo-terminal's,
# stdout and stderr merged with CRLF line ends, with whatever the host's shell printed around
# the two esxcli documents. The play prints a marker line before and after each command; here
# every section is searched for esxcli's xml document, which is parsed with the standard
# library's parser. A host whose output cannot be read becomes a row saying why, so one bad
# host never hides the others.
import csv
import io
import math
import os
import re
import sys
from collections import Counter

# The reader of the hosts' output, shared with the exporter: fleet/lib/korvel_read.py.
_LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib")
if _LIB not in sys.path:
    sys.path.insert(0, _LIB)
import korvel_read  # noqa: E402

try:
    # Texts from the hosts must never be templated again on the controller.
    from ansible.utils.unsafe_proxy import wrap_var
except ImportError:  # the unit tests run without Ansible
    def wrap_var(value):
        return value

# The fields of the two structures, in the order of the commands' table formatter.
OPTICS_FIELDS = korvel_read.FIELDS["ModuleDiagnostics"]
PORT_FIELDS = korvel_read.FIELDS["Port"]
# The commands the play runs, by their marker names.
SECTIONS = ("diag", "port")

# Worst first; the order of the worst-ports table and of the chart's legend.
HEALTH_ORDER = ("ALARM", "WARNING", "ERROR", "NO MODULE", "NOT MONITORED", "OK")
HEALTH_COLOURS = {
    "OK": "#2e7d32",
    "WARNING": "#e69500",
    "ALARM": "#c62828",
    "ERROR": "#6d4c41",
    "NOT MONITORED": "#78909c",
    "NO MODULE": "#b0bec5",
}

# The CSV files' columns: the host, the structure's fields, and the report's note on the row.
OPTICS_CSV_FIELDS = ("host",) + OPTICS_FIELDS + ("note",)
PORT_CSV_FIELDS = ("host",) + PORT_FIELDS + ("note",)

MAX_TEXT = korvel_read.MAX_TEXT
clean_text = korvel_read.clean_text


def unreachable_reason(result):
    msg = clean_text(result.get("msg") or "", 200)
    return "unreachable: %s" % msg if msg else "unreachable"


def host_rows(host, result):
    """One host's rows for both reports, and the host's failure (or None).

    result is what the raw task registered for the host (None: the play never ran it there).
    Returns (optics_rows, port_rows, failure) where failure is {host, command, reason}.
    A command whose document is damaged keeps the rows read whole before the damage, and
    one more row saying what is wrong. A row whose structure lacked fields (an older or newer
    plugin) says so in its column "note".
    """
    host = clean_text(host)
    if not isinstance(result, dict):
        reason = "the play has no result for this host"
    elif result.get("unreachable"):
        reason = unreachable_reason(result)
    elif result.get("skipped"):
        reason = "the play skipped this host"
    else:
        stdout = result.get("stdout")
        if not isinstance(stdout, (str, bytes)):
            stdout = ""
        if not stdout.strip():
            msg = clean_text(result.get("msg") or "", 200)
            reason = "the host printed nothing" + (" (%s)" % msg if msg else "")
        else:
            reason = None
    sections = korvel_read.read_output(result["stdout"], SECTIONS) if reason is None else {}
    failures = []
    tables = {}
    for name, fields in (("diag", OPTICS_FIELDS), ("port", PORT_FIELDS)):
        section = sections.get(name)
        rows = []
        if section is not None:
            for structure in section.structures:
                row = dict(structure)
                row["host"] = host
                row["note"] = "; ".join(structure.notes)
                rows.append(row)
        why = reason if section is None else section.problem
        if why is not None:
            failures.append({"host": host, "command": name, "reason": why})
            row = {f: "" for f in fields}
            row.update(host=host, note="")
            if name == "diag":
                row.update(Health="ERROR", Reason=why)
            else:
                row["Notes"] = "ERROR: " + why
            rows.append(row)
        tables[name] = rows
    failure = None
    if failures:
        reasons = []
        for f in failures:
            if f["reason"] not in reasons:
                reasons.append(f["reason"])
        failure = {
            "host": host,
            "commands": ", ".join(
                ("module diag list" if f["command"] == "diag" else "port list") for f in failures
            ),
            "reason": "; ".join(reasons),
        }
    return tables["diag"], tables["port"], failure


def _number(text):
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return value if math.isfinite(value) else None


def _health_rank(health):
    return HEALTH_ORDER.index(health) if health in HEALTH_ORDER else len(HEALTH_ORDER)


PROBLEMS = ("ALARM", "WARNING", "ERROR")


def _margin_key(r):
    margin = _number(r["RxMargindB"])
    return (margin if margin is not None else math.inf, r["host"], r["Vmnic"])


def problem_ports(optics):
    """Every port in ALARM, WARNING and ERROR (no cap), each health's least Rx margin first.

    A host that failed is one ERROR row without a vmnic; it is listed with the hosts."""
    groups = []
    for health in PROBLEMS:
        rows = sorted((r for r in optics if r["Vmnic"] and r["Health"] == health), key=_margin_key)
        groups.append({"health": health, "colour": HEALTH_COLOURS[health], "open": health != "ERROR",
                       "rows": rows})
    return groups


def host_lines(results, optics, failed):
    """One line per host, in inventory order: its ports per health and why it failed."""
    counts = {}
    for r in optics:
        if r["Vmnic"]:
            counts.setdefault(r["host"], Counter())[r["Health"]] += 1
    why = {f["host"]: f["reason"] for f in failed}
    lines = []
    for host, _ in results:
        host = clean_text(host)
        c = counts.get(host, Counter())
        lines.append({"host": host, "ports": sum(c.values()),
                      "counts": [c.get(h, 0) for h in HEALTH_ORDER], "failed": why.get(host, "")})
    return lines


def _nice_step(span):
    raw = span / 6.0
    magnitude = 10 ** math.floor(math.log10(raw))
    for m in (1, 2, 5, 10):
        if raw <= m * magnitude:
            return m * magnitude
    return 10 * magnitude


def rx_margin_chart(optics, width=960, height=320):
    """The geometry of the Rx margin chart: one bar per port with a reading, sorted."""
    left, right, top, bottom = 56, 64, 16, 28
    ports = []
    for r in optics:
        margin = _number(r["RxMargindB"])
        if r["Vmnic"] and margin is not None:
            warn, alarm = _number(r["RxPowerLowWarningdBm"]), _number(r["RxPowerLowAlarmdBm"])
            ports.append((margin, warn - alarm if warn is not None and alarm is not None else None, r))
    ports.sort(key=lambda p: (p[0], p[2]["host"], p[2]["Vmnic"]))
    chart = {"width": width, "height": height, "bars": [], "ticks": [], "count": len(ports)}
    if not ports:
        return chart
    values = [p[0] for p in ports] + [p[1] for p in ports if p[1] is not None] + [0.0]
    low, high = min(values), max(values)
    if high - low < 1:
        high = low + 1
    step = _nice_step(high - low)
    low = math.floor(low / step) * step
    high = math.ceil(high / step) * step
    plot_w, plot_h = width - left - right, height - top - bottom

    def y_of(v):
        return round(top + (high - v) / (high - low) * plot_h, 2)

    zero = y_of(0.0)
    bar_w = plot_w / len(ports)
    warn_points = []
    warn_end = None
    for i, (margin, warn_offset, r) in enumerate(ports):
        x = left + i * bar_w
        y = y_of(margin)
        chart["bars"].append({
            "x": round(x, 2),
            "y": min(y, zero),
            "w": round(max(bar_w - (1 if bar_w > 3 else 0), 0.5), 2),
            "h": round(max(abs(zero - y), 1.0), 2),
            "colour": HEALTH_COLOURS.get(r["Health"], "#000000"),
            "title": "%s %s: %s dB (%s)" % (r["host"], r["Vmnic"], r["RxMargindB"], r["Health"]),
        })
        if warn_offset is not None:
            wy = y_of(warn_offset)
            warn_points.append("%.2f,%.2f %.2f,%.2f" % (x, wy, x + bar_w, wy))
            warn_end = wy
    value = low
    while value <= high + step / 2:
        chart["ticks"].append({"y": y_of(value), "label": ("%g" % round(value, 6))})
        value += step
    chart.update(left=left, right=width - right, top=top, bottom=height - bottom, zero=zero,
                 warning=" ".join(warn_points), warning_end=warn_end if warn_end is not None else zero)
    return chart


# Above this many ports with a reading, one bar each would be too thin to see or point at.
HISTOGRAM_FROM = 150


def rx_margin_histogram(optics, width=960, height=320, worst=20):
    """The Rx margins at scale: 1 dB bins stacked by health, and the worst ports as bars."""
    left, right, top, bottom = 56, 64, 16, 34
    ports = sorted(((_number(r["RxMargindB"]), r) for r in optics
                    if r["Vmnic"] and _number(r["RxMargindB"]) is not None),
                   key=lambda p: (p[0], p[1]["host"], p[1]["Vmnic"]))
    chart = {"width": width, "height": height, "count": len(ports), "bins": [], "ticks": [], "xticks": [],
             "worst": [], "legend": [{"health": h, "colour": HEALTH_COLOURS[h]} for h in HEALTH_ORDER]}
    if not ports:
        return chart
    first = math.floor(min(0.0, ports[0][0]))
    last = math.floor(max(0.0, ports[-1][0]))
    bins = {}
    for margin, r in ports:
        bins.setdefault(math.floor(margin), Counter())[r["Health"]] += 1
    tallest = max(sum(c.values()) for c in bins.values())
    step = max(1, _nice_step(tallest) if tallest >= 6 else 1)
    top_count = math.ceil(tallest / step) * step
    plot_w, plot_h = width - left - right, height - top - bottom
    n = last - first + 1
    bin_w = plot_w / n

    def y_of(count):
        return round(top + (top_count - count) / top_count * plot_h, 2)

    for i, lo in enumerate(range(first, last + 1)):
        c = bins.get(lo, Counter())
        x = round(left + i * bin_w, 2)
        below = 0
        for health in HEALTH_ORDER:
            k = c.get(health, 0)
            if not k:
                continue
            chart["bins"].append({
                "x": x, "w": round(max(bin_w - 1, 1), 2), "y": y_of(below + k), "h": round(y_of(below) - y_of(below + k), 2),
                "colour": HEALTH_COLOURS[health],
                "title": "%d to %d dB: %d %s" % (lo, lo + 1, k, health),
            })
            below += k
        if n <= 40 or lo % 5 == 0:
            chart["xticks"].append({"x": round(x + bin_w / 2, 2), "label": "%d" % lo})
    value = 0
    while value <= top_count:
        chart["ticks"].append({"y": y_of(value), "label": "%d" % value})
        value += step
    chart.update(left=left, right=width - right, top=top, bottom=height - bottom,
                 zero_x=round(left + (0 - first) * bin_w, 2))
    # The worst ports as labelled bars, from the least margin.
    rows = ports[:worst]
    low = min(0.0, rows[0][0])
    high = max(1.0, max(m for m, _ in rows))
    label_w, bar_left, bar_right, row_h = 230, 236, width - 80, 16
    span = bar_right - bar_left

    def x_of(v):
        return round(bar_left + (v - low) / (high - low) * span, 2)

    zero = x_of(0.0)
    for i, (margin, r) in enumerate(rows):
        x = x_of(margin)
        chart["worst"].append({
            "y": 8 + i * row_h, "x": min(x, zero), "w": round(max(abs(x - zero), 1.0), 2),
            "colour": HEALTH_COLOURS.get(r["Health"], "#000000"),
            "label": "%s %s" % (r["host"], r["Vmnic"]), "value": "%s dB %s" % (r["RxMargindB"], r["Health"]),
            "value_x": max(x, zero) + 4,
        })
    chart["worst_zero"] = zero
    chart["worst_label_x"] = label_w
    chart["worst_height"] = 16 + len(rows) * row_h
    return chart


def _most_common(values):
    counts = Counter(values)
    # Ties go to the value that sorts first, so the report is the same on every run.
    return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0][0]


def settings_drift(ports):
    """Per driver, its ports' most common requested FEC mode and package, and the ports that
    differ, grouped by setting and value: how many ports, and which."""
    drivers = {}
    for r in ports:
        if r["Vmnic"] and r["Driver"]:
            drivers.setdefault(r["Driver"], []).append(r)
    result = []
    for driver in sorted(drivers):
        rows = drivers[driver]
        fec = _most_common([r["RequestedFEC"] for r in rows if r["RequestedFEC"]] or [""])
        package = _most_common([(r["PackageName"], r["PackageVersion"]) for r in rows])
        groups = {}
        for r in rows:
            # An unread FEC mode (the port's Notes say why) is no drift.
            if r["RequestedFEC"] and r["RequestedFEC"] != fec:
                groups.setdefault(("requested FEC", r["RequestedFEC"]), []).append(r)
            if (r["PackageName"], r["PackageVersion"]) != package:
                value = " ".join(p for p in (r["PackageName"], r["PackageVersion"]) if p) or "(none)"
                groups.setdefault(("package", value), []).append(r)
        drift = []
        for (setting, value), members in sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            drift.append({
                "setting": setting, "value": value, "count": len(members),
                "hosts": len({m["host"] for m in members}),
                "ports": ", ".join("%s %s" % (m["host"], m["Vmnic"]) for m in members),
                "members": [(m["host"], m["Vmnic"]) for m in members],
            })
        result.append({
            "driver": driver,
            "ports": len(rows),
            "fec": fec,
            "package": " ".join(p for p in package if p) or "(none)",
            "drift": drift,
        })
    return result


def build_report(results):
    """The whole report from [(host, raw result)], in inventory order."""
    optics, ports, failed = [], [], []
    for host, result in results:
        try:
            o, p, failure = host_rows(host, result)
        except Exception as e:  # noqa: BLE001 - one host's result never takes the others down
            o, p, failure = host_rows(host, {"unreachable": False, "stdout": "", "msg":
                                             "the report could not read this host's result (%s)" % type(e).__name__})
        optics.extend(o)
        ports.extend(p)
        if failure:
            failed.append(failure)
    counts = Counter(r["Health"] for r in optics if r["Vmnic"])
    health = [{"health": h, "count": counts.get(h, 0), "colour": HEALTH_COLOURS[h]} for h in HEALTH_ORDER]
    for h in sorted(set(counts) - set(HEALTH_ORDER)):
        health.append({"health": h or "(none)", "count": counts[h], "colour": "#000000"})
    charted = sum(1 for r in optics if r["Vmnic"] and _number(r["RxMargindB"]) is not None)
    return {
        "optics": optics,
        "ports": ports,
        "failed": failed,
        "hosts": len(results),
        "port_count": sum(1 for r in optics if r["Vmnic"]),
        "health": health,
        "problems": problem_ports(optics),
        "problem_count": sum(1 for r in optics if r["Vmnic"] and r["Health"] in PROBLEMS),
        "host_lines": host_lines(results, optics, failed),
        "chart": rx_margin_chart(optics) if charted < HISTOGRAM_FROM else None,
        "histogram": rx_margin_histogram(optics) if charted >= HISTOGRAM_FROM else None,
        "drift": settings_drift(ports),
        "optics_fields": OPTICS_CSV_FIELDS,
        "port_fields": PORT_CSV_FIELDS,
    }


# History: what each run keeps of its ports, to compare the next runs with.
WEEK = 7 * 24 * 3600


def port_state(report):
    """{"host/vmnic": [health, Rx margin or None]} of every port in the report."""
    return {"%s/%s" % (r["host"], r["Vmnic"]): [r["Health"], _number(r["RxMargindB"])]
            for r in report["optics"] if r["Vmnic"]}


def compare(report, now, previous, history):
    """The changes since the previous full run, and each port's margin trend.

    previous: that run's {"time", "ports"} (or None); history: every kept run's
    {"time": seconds, "ports"}, oldest first. Only the hosts of this report are compared (a
    --limit run is compared on its own hosts), and a port this run has no row for has not
    recovered: it is unknown.
    """
    current = port_state(report)
    hosts = {r["host"] for r in report["optics"]}
    before = {k: v for k, v in (previous or {}).get("ports", {}).items() if k.split("/", 1)[0] in hosts}
    entered, left = {}, {}
    for health in ("ALARM", "WARNING"):
        entered[health] = sorted(k for k, v in current.items() if v[0] == health and before.get(k, [None])[0] != health)
        left[health] = sorted(k for k, v in before.items() if v[0] == health and k in current
                              and current[k][0] != health)
    series = {}
    for run in history:
        for key, (_, margin) in run["ports"].items():
            if margin is not None and key in current:
                series.setdefault(key, []).append((run["time"], margin))
    changes = []
    for r in report["optics"]:
        key = "%s/%s" % (r["host"], r["Vmnic"])
        margin = _number(r["RxMargindB"])
        if not r["Vmnic"] or margin is None:
            continue
        old = before.get(key, [None, None])[1]
        change = round(margin - old, 2) if old is not None else None
        points = series.get(key, []) + [(now, margin)]
        per_week = _slope(points)
        changes.append({"host": r["host"], "Vmnic": r["Vmnic"], "margin": r["RxMargindB"], "Health": r["Health"],
                        "change": change, "per_week": round(per_week * WEEK, 2) if per_week is not None else None,
                        "colour": HEALTH_COLOURS.get(r["Health"], "#222222")})
    changes.sort(key=lambda c: (c["change"] if c["change"] is not None else math.inf, c["host"], c["Vmnic"]))
    recovered = [{"key": k, "was": h, "now": current[k][0]} for h in ("ALARM", "WARNING") for k in left[h]]
    return {
        "previous": previous.get("time_text") if previous else None,
        "entered": entered,
        "left": left,
        "recovered": recovered,
        "changes": changes,
        "fell": [c for c in changes if c["change"] is not None and c["change"] < -1.0],
        "runs": len(history) + 1,
    }


def _slope(points):
    """Least squares slope (per second) of [(seconds, value)], or None for fewer than two times."""
    if len(points) < 2:
        return None
    n = len(points)
    mt = sum(t for t, _ in points) / n
    mv = sum(v for _, v in points) / n
    var = sum((t - mt) ** 2 for t, _ in points)
    if var <= 0:
        return None
    return sum((t - mt) * (v - mv) for t, v in points) / var


def summary(report, time_text, inventory, limit, comparison):
    """summary.json: for scripts, exactly these keys."""
    return {
        "time": time_text,
        "inventory": inventory,
        "limit": limit,
        "hosts_total": report["hosts"],
        "hosts_failed": [{"host": f["host"], "reason": f["reason"]} for f in report["failed"]],
        "ports_by_health": {h["health"]: h["count"] for h in report["health"]},
        "entered": comparison["entered"],
        "left": comparison["left"],
    }


def exit_status(summary_doc, alarm_status=True):
    """What run.sh exits with: 2 some host failed, 3 some port in ALARM (unless turned off), 0."""
    if summary_doc["hosts_failed"]:
        return 2
    if alarm_status and summary_doc["ports_by_health"].get("ALARM", 0):
        return 3
    return 0


def korvel_fleet(hostvars, hosts, var="korvel_raw"):
    """Filter: the report for the hosts of the play, from each host's registered result.

    Use it inside the template or task that needs it: stored with set_fact, Ansible turns
    the value into text and back, which costs seconds for a large fleet.
    """
    results = []
    for host in hosts:
        try:
            result = hostvars[host].get(var)
        except (KeyError, AttributeError):
            result = None
        results.append((host, dict(result) if hasattr(result, "keys") else None))
    # A field reading "{{ ... }}" would otherwise be evaluated when the templates use it.
    return wrap_var(build_report(results))


_NUMBER = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")


def csv_cell(value):
    """A value as a CSV cell a spreadsheet takes as text: a text that begins with =, +, -,
    @, a tab or a CR (which a spreadsheet could run as a formula) gets a leading '. Numbers
    (-2.09) stay as they are."""
    text = "" if value is None else str(value)
    if text and text[0] in "=+-@\t\r" and not _NUMBER.match(text):
        return "'" + text
    return text


def korvel_csv(rows, fields):
    """Filter: rows as CSV text (RFC 4180 quoting, CRLF line ends), header first."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(fields)
    for r in rows:
        writer.writerow([csv_cell(r.get(f, "")) for f in fields])
    return out.getvalue()


class FilterModule(object):
    def filters(self):
        return {"korvel_fleet": korvel_fleet, "korvel_csv": korvel_csv}
