"""The report writer: files always written, summary.json, history between runs, the page at
scale, CSV cells a spreadsheet cannot run, and ten thousand hostile outputs."""
import csv
import datetime
import html.parser
import io
import json
import os
import random
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FLEET = os.path.join(HERE, "..", "..", "fleet")
sys.path.insert(0, os.path.join(FLEET, "action_plugins"))
sys.path.insert(0, HERE)

import korvel_report  # noqa: E402
from test_filter import esxcli_xml, optics_row, port_row, raw  # noqa: E402

kf = korvel_report.korvel_fleet
T0 = datetime.datetime(2026, 12, 1, 6, 0, 0, tzinfo=datetime.timezone.utc)
DAY = datetime.timedelta(days=1)


def host(margins, drift=False):
    """A host's raw result: one port per (vmnic, health, margin)."""
    optics = [optics_row(v, Health=h, RxMargindB="%.2f" % m, RxPowerMindBm="%.2f" % (m - 13.9))
              for v, h, m in margins]
    ports = [port_row(v, RequestedFEC="RS-FEC" if drift and i == 0 else "Auto-FEC") for i, (v, _, _) in enumerate(margins)]
    return raw(esxcli_xml("ModuleDiagnostics", optics), esxcli_xml("Port", ports))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.rows, self._row, self._table, self.text = [], {}, None, None, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "table" and "problem-ports" in (a.get("class") or ""):
            self._table = self.rows.setdefault(a["data-health"], [])
        elif tag == "tr" and self._table is not None:
            self._row = []
            self._table.append(self._row)
        elif tag == "td" and self._row is not None:
            self._row.append("")

    def handle_endtag(self, tag):
        if tag == "table":
            self._table = self._row = None

    def handle_data(self, data):
        self.text.append(data)
        if self._row:
            self._row[-1] += data


class Writer(unittest.TestCase):
    def setUp(self):
        self.dest = tempfile.mkdtemp(prefix="korvel-report-test.")
        self.addCleanup(shutil.rmtree, self.dest)

    def write(self, results, when, **kw):
        return korvel_report.write_report(self.dest, results, now=when, inventory=["/srv/inv.ini"], **kw)

    def test_history_summary_limit_and_pruning(self):
        first = [("h1", host([("vmnic0", "OK", 10.0), ("vmnic1", "ALARM", -1.0)])),
                 ("h2", host([("vmnic0", "OK", 6.0)])), ("h3", {"unreachable": True, "msg": "refused"})]
        _, s1, status1, run1 = self.write(first, T0)
        self.assertEqual(status1, 2)
        self.assertEqual(sorted(s1), ["entered", "hosts_failed", "hosts_total", "inventory", "left", "limit",
                                      "ports_by_health", "time"])
        self.assertEqual((s1["time"], s1["inventory"], s1["limit"], s1["hosts_total"]),
                         ("2026-12-01T06:00:00Z", "/srv/inv.ini", None, 3))
        self.assertEqual(s1["hosts_failed"], [{"host": "h3", "reason": "unreachable: refused"}])
        self.assertEqual(s1["entered"], {"ALARM": ["h1/vmnic1"], "WARNING": []})
        # A day later: h1 vmnic1 recovered, h2 vmnic0 fell 4 dB into WARNING, h3 answers.
        second = [("h1", host([("vmnic0", "OK", 8.0), ("vmnic1", "OK", 5.0)])),
                  ("h2", host([("vmnic0", "WARNING", 2.0)])), ("h3", host([("vmnic0", "OK", 9.0)]))]
        report, s2, status2, run2 = self.write(second, T0 + DAY)
        self.assertEqual(status2, 0)
        self.assertEqual((s2["entered"], s2["left"]), ({"ALARM": [], "WARNING": ["h2/vmnic0"]},
                                                       {"ALARM": ["h1/vmnic1"], "WARNING": []}))
        self.assertEqual(s2["ports_by_health"]["WARNING"], 1)
        changes = {(c["host"], c["Vmnic"]): c for c in report["comparison"]["changes"]}
        self.assertEqual((changes[("h2", "vmnic0")]["change"], changes[("h2", "vmnic0")]["per_week"]), (-4.0, -28.0))
        self.assertEqual(changes[("h3", "vmnic0")]["change"], None)
        self.assertEqual([(c["host"], c["Vmnic"]) for c in report["comparison"]["fell"]], [("h2", "vmnic0"), ("h1", "vmnic0")])
        self.assertEqual(os.readlink(os.path.join(self.dest, "latest")), os.path.join("runs", run2))
        for name in korvel_report.FILES:
            self.assertEqual(read(os.path.join(self.dest, name)), read(os.path.join(self.dest, "runs", run2, name)))
        page = read(os.path.join(self.dest, "index.html"))
        self.assertIn("2026-12-02T06:00:00Z", page)
        self.assertIn("compared with the full run of 2026-12-01T06:00:00Z", page)
        self.assertIn("h1/vmnic1 (ALARM to OK)", page)
        # A --limit run: its own folder only, compared with the last full run, no other host failed.
        limited = [("h1", host([("vmnic0", "OK", 8.0), ("vmnic1", "ALARM", -3.0)]))]
        _, s3, status3, run3 = self.write(limited, T0 + 2 * DAY, limit="h1")
        self.assertEqual((status3, s3["limit"], s3["hosts_total"], s3["hosts_failed"]), (3, "h1", 1, []))
        self.assertEqual(s3["entered"]["ALARM"], ["h1/vmnic1"])
        self.assertEqual(s3["left"], {"ALARM": [], "WARNING": []})
        self.assertEqual(os.readlink(os.path.join(self.dest, "latest")), os.path.join("runs", run2))
        self.assertEqual(json.loads(read(os.path.join(self.dest, "summary.json"))), s2)
        self.assertIn("--limit h1", read(os.path.join(self.dest, "runs", run3, "index.html")))
        self.assertFalse(json.loads(read(os.path.join(self.dest, "runs", run3, korvel_report.STATE)))["full"])
        # The next full run compares with the last full one, not the limited one.
        _, s4, _, run4 = self.write(second, T0 + 3 * DAY, alarm_status=False)
        self.assertEqual(s4["entered"], {"ALARM": [], "WARNING": []})
        # Only the newest runs are kept, and never the one latest names.
        self.write(second, T0 + 4 * DAY, keep_runs=2)
        runs = sorted(os.listdir(os.path.join(self.dest, "runs")))
        self.assertEqual(len(runs), 2)
        self.assertEqual(os.readlink(os.path.join(self.dest, "latest")), os.path.join("runs", runs[-1]))
        self.assertNotIn(run1, runs)
        _, _, _, again = self.write(second, T0 + 4 * DAY)
        self.assertTrue(again.endswith("-2"))

    def test_exit_status(self):
        cases = [([], {"ALARM": 1}, True, 3), ([], {"ALARM": 1}, False, 0), ([{"host": "h"}], {"ALARM": 1}, True, 2),
                 ([{"host": "h"}], {}, False, 2), ([], {"WARNING": 4, "ALARM": 0}, True, 0)]
        for failed, health, alarm, status in cases:
            with self.subTest(failed=failed, health=health, alarm=alarm):
                self.assertEqual(kf.exit_status({"hosts_failed": failed, "ports_by_health": health}, alarm), status)

    def test_csv_cells_a_spreadsheet_would_run_get_a_quote_numbers_stay(self):
        cases = [("=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"), ("+1+1", "'+1+1"), ("-cmd", "'-cmd"), ("@SUM(A1)", "'@SUM(A1)"),
                 ("\tx", "'\tx"), ("\rx", "'\rx"), ("-2.09", "-2.09"), ("+3", "+3"), ("-1e-3", "-1e-3"), ("-.5", "-.5"),
                 ("", ""), ("a=b", "a=b"), ("-", "'-"), ("-2.09 dB", "'-2.09 dB")]
        rows = [{"host": "h", "Vendor": value} for value, _ in cases]
        back = list(csv.reader(io.StringIO(kf.korvel_csv(rows, ("host", "Vendor")), newline="")))
        self.assertEqual([r[1] for r in back[1:]], [shown for _, shown in cases])
        # Through the reader, a vendor name is cleaned first and then quoted.
        optics, _, _ = kf.host_rows("h", host([("vmnic0", "OK", 1.0)]))
        optics[0]["Vendor"] = "=cmd|' /C calc'!A0"
        self.assertIn("'=cmd|", kf.korvel_csv(optics, kf.OPTICS_CSV_FIELDS))

    def test_the_page_at_500_hosts(self):
        rng = random.Random(500)
        results, expected = [], {h: set() for h in kf.PROBLEMS}
        for i in range(1, 501):
            name = "esx-%03d" % i
            if i % 97 == 0:
                results.append((name, {"unreachable": True, "msg": "Connection refused"}))
                continue
            ports = []
            for p in range(7):
                health = rng.choice(["OK"] * 12 + ["ALARM", "WARNING", "ERROR", "NO MODULE", "NOT MONITORED"])
                margin = {"ALARM": -rng.uniform(0.1, 4), "WARNING": rng.uniform(0.1, 3)}.get(health, rng.uniform(3, 14))
                ports.append(("vmnic%d" % p, health, margin))
                if health in expected:
                    expected[health].add((name, "vmnic%d" % p))
            results.append((name, host(ports, drift=i % 8 == 5)))
        report, summary, _, _ = korvel_report.write_report(self.dest, results, now=T0)
        with open(os.path.join(self.dest, "index.html"), "rb") as f:
            data = f.read()
        self.assertLess(len(data), 1024 * 1024)
        page = Page()
        page.feed(data.decode("utf-8"))
        self.assertNotIn("script", page.tags)
        for health, ports in expected.items():
            self.assertEqual({(r[0], r[1]) for r in page.rows[health][1:]}, ports, health)
        self.assertIsNone(report["chart"])
        self.assertEqual(len(report["histogram"]["worst"]), 20)
        # Every port with a margin is in one of the 1 dB bins.
        self.assertEqual(sum(int(b["title"].split(": ")[1].split(" ")[0]) for b in report["histogram"]["bins"]),
                         report["histogram"]["count"])
        self.assertEqual(len(report["host_lines"]), 500)
        tolvn = next(d for d in report["drift"] if d["driver"] == "tolvn")
        self.assertEqual([(g["setting"], g["value"], g["count"]) for g in tolvn["drift"]],
                         [("requested FEC", "RS-FEC", sum(1 for i in range(1, 501) if i % 8 == 5 and i % 97))])
        self.assertEqual(summary["hosts_total"], 500)
        print("\n500-host page: %d bytes" % len(data), file=sys.stderr)


def mutations(rng, base):
    """A random output: random bytes, a real session cut or damaged, markers in odd places."""
    kind = rng.randrange(6)
    if kind == 0:
        return bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 2000)))
    data = bytearray(base)
    if kind == 1:
        return bytes(data[: rng.randrange(len(data))])
    markers = [b"@@korvel diag begin\r\n", b"@@korvel port end 0\r\n", b"@@korvel diag end " + b"9" * 5000 + b"\r\n",
               b"@@korvel port begin\r\n", b"<?xml version='1.0'?>", b"</output>", b"<![CDATA[", b"\x00", b"\xed\xa0\x80",
               b"\xf4\x90\x80\x80", b"&#0;", b"<!DOCTYPE x>", b"\r", b"\xe2\x80\xae", b"x" * 70000]
    for _ in range(rng.randrange(1, 6)):
        at = rng.randrange(len(data) + 1)
        if kind == 2:
            data[at:at] = rng.choice(markers)
        elif kind == 3:
            data[at: at + rng.randrange(1, 30)] = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 4)))
        elif kind == 4:
            end = rng.randrange(at, len(data) + 1)
            data[at:end] = data[at:end][::-1]
        else:
            data[at:at] = data[rng.randrange(len(data)):][: rng.randrange(2000)]
    return bytes(data)


class Hostile(unittest.TestCase):
    def test_ten_thousand_random_outputs_never_lose_the_report(self):
        with open(os.path.join(HERE, "fixtures", "esx-003.raw.txt"), "rb") as f:
            base = f.read()
        good_text = base.decode("utf-8")
        rng = random.Random(26)
        dest = tempfile.mkdtemp(prefix="korvel-hostile.")
        self.addCleanup(shutil.rmtree, dest)
        baseline = kf.host_rows("good-1", {"stdout": good_text})
        outputs, batches = 0, 0
        while outputs < 10000:
            results = [("good-1", {"stdout": good_text, "rc": 0})]
            for i in range(40):
                data = mutations(rng, base)
                # As Ansible registers it (text, bytes that are not UTF-8 as surrogates), or as bytes.
                stdout = data.decode("utf-8", "surrogateescape") if i % 2 else data
                name = rng.choice(["bad-%d" % i, "bad\u202e%d" % i, "=bad%d" % i, "bad\udcff%d" % i])
                results.append((name, {"stdout": stdout, "rc": rng.choice([0, 1, 255]),
                                       "msg": data[:50].decode("utf-8", "surrogateescape")}))
                outputs += 1
            results.append(("good-2", {"stdout": good_text}))
            report, summary, _, name = korvel_report.write_report(dest, results, now=T0 + batches * DAY, keep_runs=2)
            batches += 1
            run = os.path.join(dest, "runs", name)
            for file_name in korvel_report.FILES:
                self.assertGreater(os.path.getsize(os.path.join(run, file_name)), 0)
            # Every other host's rows stand, untouched by their neighbours.
            with open(os.path.join(run, "optics.csv"), encoding="utf-8", newline="") as f:
                rows = list(csv.DictReader(f))
            for good in ("good-1", "good-2"):
                mine = [r for r in rows if r["host"] == good]
                self.assertEqual([r["Vmnic"] for r in mine], [r["Vmnic"] for r in baseline[0]])
                self.assertEqual([r["RxMargindB"] for r in mine], [r["RxMargindB"] for r in baseline[0]])
            self.assertNotIn("good-1", [f["host"] for f in summary["hosts_failed"]])
            self.assertEqual(summary["hosts_total"], 42)
            # No hidden or reordering character reached a file.
            for file_name in ("optics.csv", "ports.csv", "index.html"):
                text = read(os.path.join(run, file_name)).replace("\r\n", "\n").replace("\n", "")
                self.assertIsNone(kf.korvel_read._hidden_pattern().search(text), file_name)
            json.loads(read(os.path.join(run, "summary.json")))
        self.assertGreaterEqual(outputs, 10000)


if __name__ == "__main__":
    unittest.main()
