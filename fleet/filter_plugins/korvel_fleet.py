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


def worst_ports(optics, limit=25):
    """The ports in trouble, worst first, then those with the least Rx margin."""
    def problem(r):
        return r["Health"] in ("ALARM", "WARNING", "ERROR")

    def key(r):
        margin = _number(r["RxMargindB"])
        return (0 if problem(r) else 1, _health_rank(r["Health"]) if problem(r) else 0,
                margin if margin is not None else math.inf, r["host"], r["Vmnic"])
    shown = [r for r in optics if r["Vmnic"] and (problem(r) or _number(r["RxMargindB"]) is not None)]
    ranked = sorted(shown, key=key)[:limit]
    return [dict(r, colour=HEALTH_COLOURS.get(r["Health"], "#222222")) for r in ranked]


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


def _most_common(values):
    counts = Counter(values)
    # Ties go to the value that sorts first, so the report is the same on every run.
    return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0][0]


def settings_drift(ports):
    """Per driver, the ports whose FEC mode or package is not the driver's most common one."""
    drivers = {}
    for r in ports:
        if r["Vmnic"] and r["Driver"]:
            drivers.setdefault(r["Driver"], []).append(r)
    result = []
    for driver in sorted(drivers):
        rows = drivers[driver]
        fec = _most_common([r["RequestedFEC"] for r in rows if r["RequestedFEC"]] or [""])
        package = _most_common([(r["PackageName"], r["PackageVersion"]) for r in rows])
        odd = []
        for r in rows:
            what = []
            # An unread FEC mode (the port's Notes say why) is no drift.
            if r["RequestedFEC"] and r["RequestedFEC"] != fec:
                what.append("FEC")
            if (r["PackageName"], r["PackageVersion"]) != package:
                what.append("package")
            if what:
                odd.append(dict(r, differs=" and ".join(what)))
        result.append({
            "driver": driver,
            "ports": len(rows),
            "fec": fec,
            "package": " ".join(p for p in package if p) or "(none)",
            "drift": odd,
        })
    return result


def build_report(results):
    """The whole report from [(host, raw result)], in inventory order."""
    optics, ports, failed = [], [], []
    for host, result in results:
        o, p, failure = host_rows(host, result)
        optics.extend(o)
        ports.extend(p)
        if failure:
            failed.append(failure)
    counts = Counter(r["Health"] for r in optics if r["Vmnic"])
    return {
        "optics": optics,
        "ports": ports,
        "failed": failed,
        "hosts": len(results),
        "port_count": sum(1 for r in optics if r["Vmnic"]),
        "health": [{"health": h, "count": counts.get(h, 0), "colour": HEALTH_COLOURS[h]} for h in HEALTH_ORDER],
        "worst": worst_ports(optics),
        "problems": sum(1 for r in optics if r["Vmnic"] and r["Health"] in ("ALARM", "WARNING", "ERROR")),
        "chart": rx_margin_chart(optics),
        "drift": settings_drift(ports),
        "optics_fields": OPTICS_CSV_FIELDS,
        "port_fields": PORT_CSV_FIELDS,
    }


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
