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
import re
import xml.etree.ElementTree as ElementTree
from collections import Counter

try:
    # Texts from the hosts must never be templated again on the controller.
    from ansible.utils.unsafe_proxy import wrap_var
except ImportError:  # the unit tests run without Ansible
    def wrap_var(value):
        return value

# The fields of the two structures, in the order of the commands' table formatter.
OPTICS_FIELDS = (
    "Vmnic", "Driver", "Module", "Identifier", "Vendor", "PartNumber", "SerialNumber",
    "Lanes", "TemperatureC", "SupplyVoltageV", "TxBiasMaxmA", "TxPowerMindBm",
    "RxPowerMindBm", "RxPowerMinLane", "RxPowerLowAlarmdBm", "RxPowerLowWarningdBm",
    "RxMargindB", "TxMargindB", "Alarms", "Warnings", "Health", "Reason",
)
PORT_FIELDS = (
    "Vmnic", "Driver", "PCIAddress", "DeviceId", "RequestedFEC", "FEC", "LinkPrivilege",
    "PackageName", "PackageVersion", "PackageTrackId", "Module", "Notes",
)

# What each command is called in the play's markers, its structure, and its fields.
SECTIONS = (
    ("diag", "ModuleDiagnostics", OPTICS_FIELDS),
    ("port", "Port", PORT_FIELDS),
)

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

# Marker lines the play prints around each command: "@@korvel diag begin",
# "@@korvel diag end 0" (the command's exit status).
MARKER = re.compile(r"^@@korvel (diag|port) (begin|end(?: (-?\d+))?)[ \t]*$")

# A text from a host is shown at most this long, after control characters are replaced.
MAX_TEXT = 300
# Output longer than this is not looked at beyond it (a host that floods its terminal).
MAX_OUTPUT = 32 * 1024 * 1024
# How much of a host's unexpected output a reason quotes.
QUOTE = 120

# Control characters, and the formatting characters that reorder or hide text on screen.
_UNSHOWABLE = re.compile("[\x00-\x1f\x7f-\x9f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]")


class HostOutputError(Exception):
    """What was wrong with a host's output, in one sentence."""


def clean_text(value, limit=MAX_TEXT):
    """A text from a host as the report shows it: one line, no control characters, bounded."""
    if value is None:
        return ""
    text = _UNSHOWABLE.sub("?", str(value))
    if len(text) > limit:
        text = text[: limit - 1] + "\u2026"
    return text


def _quote(text):
    """The first non-empty line of some unexpected output, for a reason."""
    for line in text.splitlines():
        line = line.strip()
        if line:
            return clean_text(line, QUOTE)
    return ""


def split_sections(output):
    """The text printed between each command's markers, and each command's exit status.

    Returns {name: (text, status or None)}; a command whose markers are missing is absent.
    """
    text = output[:MAX_OUTPUT].replace("\r\n", "\n").replace("\r", "\n")
    sections = {}
    current = None
    lines = []
    for line in text.split("\n"):
        m = MARKER.match(line)
        if m is None:
            if current is not None:
                lines.append(line)
            continue
        name, what, status = m.group(1), m.group(2), m.group(3)
        if what == "begin":
            if current is not None and current not in sections:
                sections[current] = ("\n".join(lines), None)
            current, lines = name, []
        elif current == name:
            sections[name] = ("\n".join(lines), int(status) if status is not None else None)
            current = None
    if current is not None and current not in sections:
        sections[current] = ("\n".join(lines), None)
    return sections


def _local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def find_document(text):
    """esxcli's xml document inside a section's text, as a string."""
    start = text.find("<?xml")
    if start < 0:
        start = text.find("<output")
    if start < 0:
        raise HostOutputError(_no_document_reason(text))
    end = text.rfind("</output>")
    if end < start:
        raise HostOutputError("the esxcli document is cut short (no </output>)")
    return text[start : end + len("</output>")]


UNKNOWN = re.compile(r"Unknown command or namespace ([^\n]*)")


def _no_document_reason(text):
    unknown = UNKNOWN.search(text)
    if unknown:
        path = unknown.group(1).strip()
        if path.split(" ")[0] == "korvel" and " " in path:
            return "the korvel plugin on this host has no %s (an older version)" % clean_text(path, QUOTE)
        return "the korvel plugin is not installed (esxcli: %s)" % clean_text(unknown.group(0), QUOTE)
    quoted = _quote(text)
    if not quoted:
        return "esxcli printed nothing"
    return "esxcli printed no xml document: %s" % quoted


def parse_document(document, type_name, fields):
    """The structures of one esxcli xml document as rows {field: text}."""
    if "<!DOCTYPE" in document or "<!ENTITY" in document:
        raise HostOutputError("the esxcli document declares a DOCTYPE or entities")
    try:
        root = ElementTree.fromstring(document)
    except ElementTree.ParseError as e:
        raise HostOutputError("the esxcli document is damaged (%s)" % clean_text(e, QUOTE))
    if _local(root.tag) != "output":
        raise HostOutputError("the document is no esxcli output (<%s>)" % clean_text(_local(root.tag), 40))
    lists = [e for e in root.iter() if _local(e.tag) == "list"]
    if not lists:
        message = " ".join(clean_text(e.text) for e in root.iter() if _local(e.tag) == "string" and e.text)
        raise HostOutputError(
            "esxcli returned no list%s" % (": " + clean_text(message, QUOTE) if message else "")
        )
    rows = []
    for structure in lists[0]:
        if _local(structure.tag) != "structure":
            continue
        if structure.get("typeName") != type_name:
            raise HostOutputError(
                "the list holds %s structures, not %s"
                % (clean_text(structure.get("typeName"), 40) or "unnamed", type_name)
            )
        row = {}
        for field in structure:
            if _local(field.tag) != "field":
                continue
            name = field.get("name")
            values = list(field)
            if name in row:
                raise HostOutputError("a %s structure has the field %s twice" % (type_name, clean_text(name, 40)))
            if len(values) != 1 or _local(values[0].tag) not in ("string", "integer", "int", "boolean", "bool"):
                raise HostOutputError(
                    "the field %s of a %s structure holds no single value" % (clean_text(name, 40), type_name)
                )
            row[name] = clean_text(values[0].text or "")
        missing = [f for f in fields if f not in row]
        if missing:
            raise HostOutputError(
                "a %s structure lacks the field%s %s"
                % (type_name, "s" if len(missing) > 1 else "", ", ".join(missing))
            )
        rows.append({f: row[f] for f in fields})
    return rows


def read_section(sections, name, type_name, fields):
    """The rows of one command, or HostOutputError saying why there are none."""
    if name not in sections:
        raise HostOutputError("the output has no %s section (the host's shell did not run the commands)" % name)
    text, status = sections[name]
    # No end marker: the session ended early; a whole document is still taken.
    if status is not None and status != 0 and "<list" not in text:
        if "Unknown command or namespace" in text:
            raise HostOutputError(_no_document_reason(text))
        quoted = _quote(text)
        raise HostOutputError(
            "esxcli exited with status %d%s" % (status, ": " + quoted if quoted else "")
        )
    document = find_document(text)
    return parse_document(document, type_name, fields)


def unreachable_reason(result):
    msg = clean_text(result.get("msg") or "", 200)
    return "unreachable: %s" % msg if msg else "unreachable"


def host_rows(host, result):
    """One host's rows for both reports, and the host's failure (or None).

    result is what the raw task registered for the host (None: the play never ran it there).
    Returns (optics_rows, port_rows, failure) where failure is {host, command, reason}.
    """
    host = clean_text(host)
    failures = []
    if not isinstance(result, dict):
        reason = "the play has no result for this host"
        outputs = None
    elif result.get("unreachable"):
        reason = unreachable_reason(result)
        outputs = None
    elif result.get("skipped"):
        reason = "the play skipped this host"
        outputs = None
    else:
        stdout = result.get("stdout")
        if not isinstance(stdout, str):
            stdout = ""
        if not stdout.strip():
            msg = clean_text(result.get("msg") or "", 200)
            reason = "the host printed nothing" + (" (%s)" % msg if msg else "")
            outputs = None
        else:
            reason = None
            outputs = split_sections(stdout)
    tables = {}
    for name, type_name, fields in SECTIONS:
        if outputs is None:
            why = reason
        else:
            try:
                tables[name] = [dict(r, host=host) for r in read_section(outputs, name, type_name, fields)]
                continue
            except HostOutputError as e:
                why = str(e)
        failures.append({"host": host, "command": name, "reason": why})
        row = {f: "" for f in fields}
        row["host"] = host
        if name == "diag":
            row.update(Health="ERROR", Reason=why)
        else:
            row["Notes"] = "ERROR: " + why
        tables[name] = [row]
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
        "optics_fields": ("host",) + OPTICS_FIELDS,
        "port_fields": ("host",) + PORT_FIELDS,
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


def korvel_csv(rows, fields):
    """Filter: rows as CSV text (RFC 4180 quoting, CRLF line ends), header first."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(fields)
    for r in rows:
        writer.writerow([r.get(f, "") for f in fields])
    return out.getvalue()


class FilterModule(object):
    def filters(self):
        return {"korvel_fleet": korvel_fleet, "korvel_csv": korvel_csv}
