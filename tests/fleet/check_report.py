"""Checks the report the playbook wrote for the lab against what the lab planted.

check_report.py LAB_DIR REPORT_DIR DOM_FILE PNG_FILE
DOM_FILE is index.html as headless Chromium saw it (--dump-dom), PNG_FILE its screenshot.
"""
import csv
import html.parser
import json
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fleet", "filter_plugins"))
import korvel_fleet as kf  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[0], [dict(zip(rows[0], r)) for r in rows[1:]]


class Page(html.parser.HTMLParser):
    """The page's tables (rows of cell texts, by id or class) and the chart's bars."""

    def __init__(self):
        super().__init__()
        self.tables, self.rects, self.lines, self.polylines, self.tags = {}, [], [], [], []
        self._table = self._row = self._cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "table":
            key = a.get("id") or "drift:" + a.get("data-driver", "")
            self._table = self.tables.setdefault(key, [])
        elif tag == "tr" and self._table is not None:
            self._row = []
            self._table.append(self._row)
        elif tag in ("td", "th") and self._row is not None:
            self._cell = []
        elif tag == "rect":
            self.rects.append(a)
        elif tag == "line":
            self.lines.append(a)
        elif tag == "polyline":
            self.polylines.append(a)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self._row.append("".join(self._cell))
            self._cell = None
        elif tag == "table":
            self._table = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)


def png_pixels(path):
    """(width, height, set of RGB colours) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("PNG kind %s not handled" % (header,))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    colours = set()
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 0xFF
            elif f == 2:
                line[x] = (line[x] + b) & 0xFF
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        for x in range(0, stride, bpp):
            colours.add(bytes(line[x : x + 3]))
        prev = line
    return width, height, colours


def main(lab, report, dom_file, png_file):
    planted = {}
    for line in open(os.path.join(lab, "planted.tsv"), encoding="utf-8"):
        host, what, vmnic, detail = line.rstrip("\n").split("\t")
        planted.setdefault(host, []).append((what, vmnic, detail))
    roles = {h: next(w for w, _, _ in p if w in ("working", "down", "no-plugin")) for h, p in planted.items()}

    ofields, optics = read_csv(os.path.join(report, "optics.csv"))
    pfields, ports = read_csv(os.path.join(report, "ports.csv"))
    check(ofields == list(kf.OPTICS_CSV_FIELDS), "optics.csv header: %s" % ofields)
    check(pfields == list(kf.PORT_CSV_FIELDS), "ports.csv header: %s" % pfields)

    def rows_of(rows, host):
        return [r for r in rows if r["host"] == host]

    for host, role in roles.items():
        o, p = rows_of(optics, host), rows_of(ports, host)
        if role == "working":
            state = json.load(open(os.path.join(lab, "hosts", host, "host.json")))
            expected = sorted(x["name"] for x in state["ports"] if x["family"] != "pirk")
            check(sorted(r["Vmnic"] for r in o) == expected, "%s: optics rows %s" % (host, [r["Vmnic"] for r in o]))
            check(sorted(r["Vmnic"] for r in p) == expected, "%s: port rows %s" % (host, [r["Vmnic"] for r in p]))
            check(all(r["Health"] in kf.HEALTH_ORDER for r in o), "%s: a health outside the six" % host)
            copper = [r for r in o if r["Vmnic"] == "vmnic3"]
            check(copper and copper[0]["Health"] == "NOT MONITORED" and copper[0]["RxMargindB"] == "",
                  "%s: the copper cable in vmnic3: %s" % (host, copper))
            empty = [r for r in o if r["Vmnic"] == "vmnic5"]
            check(empty and empty[0]["Health"] == "NO MODULE", "%s: the empty cage vmnic5: %s" % (host, empty))
        else:
            why = "not installed" if role == "no-plugin" else "unreachable"
            check(len(o) == 1 and o[0]["Health"] == "ERROR" and why in o[0]["Reason"] and not o[0]["Vmnic"],
                  "%s (%s): optics rows %s" % (host, role, o))
            check(len(p) == 1 and p[0]["Notes"].startswith("ERROR: ") and why in p[0]["Notes"],
                  "%s (%s): port rows %s" % (host, role, p))

    def one(rows, host, vmnic):
        found = [r for r in rows if r["host"] == host and r["Vmnic"] == vmnic]
        check(len(found) == 1, "%s %s: %d rows" % (host, vmnic, len(found)))
        return found[0] if found else {f: "" for f in kf.OPTICS_FIELDS + kf.PORT_FIELDS}

    expected_drift = set()
    negative = 0
    for host, items in planted.items():
        for what, vmnic, detail in items:
            if what == "alarm":
                r = one(optics, host, vmnic)
                margin = kf._number(r["RxMargindB"])
                check(r["Health"] == "ALARM" and margin is not None and margin < 0,
                      "%s %s planted alarm: %s %s" % (host, vmnic, r["Health"], r["RxMargindB"]))
                negative += 1
            elif what == "warning":
                r = one(optics, host, vmnic)
                margin = kf._number(r["RxMargindB"])
                check(r["Health"] == "WARNING" and margin is not None and 0 < margin < 3,
                      "%s %s planted warning: %s %s" % (host, vmnic, r["Health"], r["RxMargindB"]))
            elif what == "no-module":
                check(one(optics, host, vmnic)["Health"] == "NO MODULE", "%s %s: empty cage" % (host, vmnic))
            elif what == "fault":
                r = one(optics, host, vmnic)
                check(r["Health"] == "ERROR" and r["Reason"], "%s %s planted fault: %s" % (host, vmnic, r))
            elif what == "fault-port":
                r = one(ports, host, vmnic)
                check(r["Notes"] != "" and r["FEC"] == "", "%s %s planted port fault: %s" % (host, vmnic, r))
            elif what == "markup":
                r = one(optics, host, vmnic)
                check(r["Vendor"] == '{{7*7}}<b>&"\'', "%s %s vendor: %r" % (host, vmnic, r["Vendor"]))
                check("\x1b" not in r["PartNumber"] and "\x07" not in r["PartNumber"] and "RED" in r["PartNumber"],
                      "%s %s part number: %r" % (host, vmnic, r["PartNumber"]))
            elif what in ("fec-drift", "package-drift"):
                expected_drift.add((host, vmnic))
    check(negative >= 2, "fewer than two planted ports below their alarm threshold (%d)" % negative)
    check(not [r for r in optics if kf._number(r["RxMargindB"]) is not None and kf._number(r["RxMargindB"]) < 0
               and not any(w == "alarm" and v == r["Vmnic"] for w, v, _ in planted.get(r["host"], []))],
          "a negative margin the lab did not plant")

    page = Page()
    page.feed(open(dom_file, encoding="utf-8").read())
    check("script" not in page.tags and "b" not in page.tags, "markup from a host became an element")
    charted = [r for r in optics if r["Vmnic"] and kf._number(r["RxMargindB"]) is not None]
    bars = [a for a in page.rects if "fill" in a]
    check(len(bars) == len(charted), "chart: %d bars for %d ports with an Rx margin" % (len(bars), len(charted)))
    fills = [a["fill"] for a in bars]
    for health in ("OK", "ALARM", "WARNING"):
        check(kf.HEALTH_COLOURS[health] in fills, "chart: no %s bar" % health)
    check(any(a.get("class") == "alarm-line" for a in page.lines), "chart: no alarm line")
    check(any(a.get("class") == "warning-line" for a in page.polylines), "chart: no warning line")
    worst = page.tables.get("worst-ports", [])
    check(len(worst) > 1 and worst[1][-2] == "ALARM", "worst ports table: %s" % worst[:2])
    failed = page.tables.get("failed-hosts", [])
    expected_failed = sorted(h for h, role in roles.items() if role != "working")
    check(sorted(r[0] for r in failed[1:]) == expected_failed, "failed hosts table: %s" % failed)
    drifted = set()
    for key, rows in page.tables.items():
        if key.startswith("drift:"):
            drifted |= {(r[0], r[1]) for r in rows[1:]}
    check(drifted == expected_drift, "drift tables: %s, planted %s" % (sorted(drifted), sorted(expected_drift)))
    # The planted markup is in ALARM, so the worst ports show it, as text.
    for host, items in planted.items():
        for what, vmnic, _ in items:
            if what == "markup":
                shown = [r for r in worst if r[:2] == [host, vmnic]]
                check(shown and shown[0][4] == '{{7*7}}<b>&"\'', "worst ports row of %s %s: %s" % (host, vmnic, shown))

    width, height, colours = png_pixels(png_file)
    check(width >= 800 and height >= 600, "screenshot is %dx%d" % (width, height))
    for health in ("OK", "ALARM"):
        rgb = bytes.fromhex(kf.HEALTH_COLOURS[health][1:])
        check(rgb in colours, "screenshot shows no %s colour" % health)
    check(len(colours) > 50, "screenshot has only %d colours" % len(colours))

    if failures:
        print("report check failed:")
        for f in failures:
            print("  " + f)
        return 1
    print("report check: %d optics rows, %d port rows, %d bars, %d failed hosts, %d drifted ports; "
          "screenshot %dx%d with %d colours" % (len(optics), len(ports), len(bars), len(failed) - 1,
                                                len(drifted), width, height, len(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
