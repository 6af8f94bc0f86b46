"""The fleet filter plugin on what raw brings back from hosts, good and bad."""
import csv
import html.parser
import io
import os
import sys
import unittest
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
FLEET = os.path.join(HERE, "..", "..", "fleet")
sys.path.insert(0, os.path.join(FLEET, "filter_plugins"))

import korvel_fleet as kf  # noqa: E402

NS = "http://www.vmware.com/Products/ESX/5.0/esxcli"
INTEGERS = {"Lanes", "RxPowerMinLane", "DeviceId"}


def esxcli_xml(type_name, rows):
    """A document in esxcli's own --formatter=xml form."""
    out = ['<?xml version="1.0" encoding="utf-8"?>', '<output xmlns="%s">' % NS, "<root>",
           '<list type="structure">']
    for row in rows:
        out.append('<structure typeName="%s">' % type_name)
        for name, value in row.items():
            kind = "integer" if name in INTEGERS else "string"
            out.append('<field name="%s"><%s>%s</%s></field>' % (name, kind, escape(value), kind))
        out.append("</structure>")
    out += ["</list>", "</root>", "</output>"]
    return "\n".join(out) + "\n"


def optics_row(vmnic="vmnic0", **values):
    row = {f: "" for f in kf.OPTICS_FIELDS}
    row.update(Vmnic=vmnic, Driver="tolvn", Module="SFP", Identifier="SFP/SFP+/SFP28",
               Vendor="VORKA CORP", PartNumber="VK-SFP10G-SR", SerialNumber="VK2315",
               Lanes="1", TemperatureC="33.50", RxPowerMindBm="-3.10", RxPowerMinLane="1",
               RxPowerLowAlarmdBm="-13.90", RxPowerLowWarningdBm="-10.90", RxMargindB="10.80",
               TxMargindB="7.00", Health="OK", Reason="All readings within their thresholds.")
    row.update(values)
    return row


def port_row(vmnic="vmnic0", **values):
    row = {f: "" for f in kf.PORT_FIELDS}
    row.update(Vmnic=vmnic, Driver="tolvn", PCIAddress="0000:3b:00.0", DeviceId="4257",
               RequestedFEC="Auto-FEC", FEC="RS-FEC", LinkPrivilege="on",
               PackageName="Telco profile", PackageVersion="1.3.4.0", PackageTrackId="0x80000008",
               Module="SFP")
    row.update(values)
    return row


def section(name, body, status=0):
    return "@@korvel %s begin\n%s@@korvel %s end %d\n" % (name, body, name, status)


def raw(diag_body, port_body, diag_status=0, port_status=0, before="", after=""):
    """What raw registers: a pseudo-terminal's output, CRLF line ends."""
    text = before + section("diag", diag_body, diag_status) + section("port", port_body, port_status) + after
    return {"rc": 0, "stdout": text.replace("\n", "\r\n"), "stderr": "Shared connection closed.\r\n",
            "changed": False}


GOOD_DIAG = esxcli_xml("ModuleDiagnostics", [
    optics_row(),
    optics_row("vmnic6", Driver="tolvn-ens", RxPowerMindBm="-15.99", RxMargindB="-2.09",
               Health="ALARM", Reason="Rx power low alarm is on."),
])
GOOD_PORT = esxcli_xml("Port", [port_row(), port_row("vmnic6", Driver="tolvn-ens", PackageName="",
                                                    PackageVersion="", PackageTrackId="")])


def good():
    return raw(GOOD_DIAG, GOOD_PORT, before="Last login: today\n", after="logout\n")


class Tags(html.parser.HTMLParser):
    """Element names and all text of a page."""

    def __init__(self):
        super().__init__()
        self.tags, self.text = [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)

    def handle_data(self, data):
        self.text.append(data)


class GoodOutput(unittest.TestCase):
    def test_rows_of_a_host_found_among_terminal_lines(self):
        optics, ports, failure = kf.host_rows("esx-001", good())
        self.assertIsNone(failure)
        self.assertEqual([r["Vmnic"] for r in optics], ["vmnic0", "vmnic6"])
        self.assertEqual(optics[1]["RxMargindB"], "-2.09")
        self.assertEqual(optics[1]["Health"], "ALARM")
        self.assertEqual(ports[0]["DeviceId"], "4257")
        self.assertEqual({r["host"] for r in optics + ports}, {"esx-001"})
        self.assertEqual(list(optics[0]), list(kf.OPTICS_FIELDS) + ["host", "note"])

    def test_plugin_document_without_root_and_with_int_and_bool(self):
        doc = ('<?xml version="1.0"?><output xmlns:esxcli="acme">\n<list type="structure">'
               '<structure typeName="Port">' +
               "".join('<field name="%s"><%s>%s</%s></field>' % (f, t, v, t) for f, t, v in
                       [(f, "int" if f in INTEGERS else "string", port_row()[f]) for f in kf.PORT_FIELDS]) +
               "</structure></list></output>\n")
        _, ports, failure = kf.host_rows("h", raw(GOOD_DIAG, doc))
        self.assertIsNone(failure)
        self.assertEqual(ports[0]["RequestedFEC"], "Auto-FEC")

    def test_empty_list_is_a_host_without_ports(self):
        empty_diag, empty_port = esxcli_xml("ModuleDiagnostics", []), esxcli_xml("Port", [])
        optics, ports, failure = kf.host_rows("h", raw(empty_diag, empty_port))
        self.assertEqual((optics, ports, failure), ([], [], None))

    def test_thousand_lines_of_stderr_around_the_documents(self):
        noise = "".join("esxcli: warning %d: <vmkernel> & noise\n" % n for n in range(1000))
        result = raw(noise + GOOD_DIAG + noise, noise + GOOD_PORT, before=noise, after=noise)
        optics, ports, failure = kf.host_rows("h", result)
        self.assertIsNone(failure)
        self.assertEqual((len(optics), len(ports)), (2, 2))


def captured():
    """What raw got from lab host esx-003 (ssh -tt): CRLF, its module with markup in vmnic6."""
    with open(os.path.join(HERE, "fixtures", "esx-003.raw.txt"), encoding="utf-8", newline="") as f:
        return {"rc": 0, "stdout": f.read(), "stderr": ""}


class CapturedOutput(unittest.TestCase):
    def test_rows_of_a_real_session(self):
        result = captured()
        self.assertIn("\r\n", result["stdout"])
        optics, ports, failure = kf.host_rows("esx-003", result)
        self.assertIsNone(failure)
        self.assertEqual([r["Vmnic"] for r in optics], ["vmnic%d" % i for i in range(7)])
        self.assertEqual([r["Vmnic"] for r in ports], ["vmnic%d" % i for i in range(7)])
        by_port = {r["Vmnic"]: r for r in optics}
        self.assertEqual(by_port["vmnic6"]["Vendor"], '{{7*7}}<b>&"\'')
        self.assertEqual(by_port["vmnic6"]["PartNumber"], "?[31mRED?<i>")
        self.assertEqual(by_port["vmnic6"]["Health"], "ALARM")
        self.assertLess(float(by_port["vmnic6"]["RxMargindB"]), 0)
        self.assertEqual((by_port["vmnic5"]["Health"], by_port["vmnic3"]["Health"]), ("NO MODULE", "NOT MONITORED"))
        self.assertEqual({r["RequestedFEC"] for r in ports}, {"Auto-FEC"})

    def test_session_cut_anywhere_is_rows_or_a_reason(self):
        text = captured()["stdout"]
        whole = kf.host_rows("h", {"stdout": text})
        for cut in range(0, len(text), 97):
            with self.subTest(cut=cut):
                optics, ports, failure = kf.host_rows("h", {"rc": 255, "stdout": text[:cut]})
                # Each command: the rows read whole before the cut, then one row saying why.
                for rows, all_rows in ((optics, whole[0]), (ports, whole[1])):
                    if rows == all_rows:
                        continue
                    self.assertEqual(rows[:-1], all_rows[: len(rows) - 1])
                    self.assertEqual(rows[-1]["Vmnic"], "")
                    self.assertTrue(rows[-1].get("Reason") or rows[-1].get("Notes"))
                self.assertEqual(failure is None, (optics, ports) == whole[:2])
                if failure is not None:
                    self.assertTrue(failure["reason"])


class BadOutput(unittest.TestCase):
    def reason(self, result, host="h"):
        optics, ports, failure = kf.host_rows(host, result)
        self.assertIsNotNone(failure)
        return optics, ports, failure["reason"]

    def test_damaged_diag_document_is_a_row_saying_why_and_ports_survive(self):
        cut = GOOD_DIAG[: GOOD_DIAG.index("vmnic6")]
        cases = [
            # what, diag body, reason contains, vmnics of the rows kept before the row saying why
            ("garbage", "\x00\xff%$#@ garbage here\n", "esxcli printed no xml document: ?\xff%$#@ garbage here", []),
            ("cut short", cut, "cut short", ["vmnic0"]),
            ("cut inside", GOOD_DIAG.replace("</list>", "", 1), "damaged", ["vmnic0", "vmnic6"]),
            ("invalid character reference", GOOD_DIAG.replace("VORKA CORP", "VORKA&#27;CORP", 1), "damaged", []),
            ("raw escape byte", GOOD_DIAG.replace("VORKA CORP", "VORKA\x1b[31mCORP", 1), "damaged", []),
            ("entity bomb", GOOD_DIAG.replace("<output", '<!DOCTYPE o [<!ENTITY a "aaaa">]><output', 1),
             "DOCTYPE", []),
            ("other structure", GOOD_DIAG.replace('typeName="ModuleDiagnostics"', 'typeName="Nic"'),
             "holds Nic structures", []),
            ("field twice", GOOD_DIAG.replace('<field name="Vendor">',
                                              '<field name="Vendor"><string>x</string></field><field name="Vendor">', 1),
             "field Vendor twice", ["vmnic0", "vmnic6"]),
            ("field without value", GOOD_DIAG.replace("<string>VORKA CORP</string>", "", 1),
             "no single value", ["vmnic0", "vmnic6"]),
            ("message instead of list", '<?xml version="1.0"?><output xmlns="%s"><root><string>'
             'Unable to open the driver</string></root></output>' % NS, "no list: Unable to open the driver", []),
            ("nothing", "", "esxcli printed nothing", []),
        ]
        for what, body, expected, kept in cases:
            with self.subTest(what):
                optics, ports, reason = self.reason(raw(body, GOOD_PORT))
                self.assertIn(expected, reason)
                self.assertEqual([r["Vmnic"] for r in optics], kept + [""])
                self.assertEqual((optics[-1]["Health"], optics[-1]["Reason"]), ("ERROR", reason))
                self.assertEqual([p["Vmnic"] for p in ports], ["vmnic0", "vmnic6"])

    def test_older_or_newer_plugin_gives_rows_with_a_note(self):
        fewer = GOOD_DIAG.replace('<field name="TxMargindB"><string>7.00</string></field>', "", 1)
        more = fewer.replace("</structure>", '<field name="RxCdrLock"><string>yes</string></field></structure>')
        optics, _, failure = kf.host_rows("h", raw(more, GOOD_PORT))
        self.assertIsNone(failure)
        self.assertEqual([(r["Vmnic"], r["TxMargindB"], r["Health"]) for r in optics],
                         [("vmnic0", "", "OK"), ("vmnic6", "7.00", "ALARM")])
        self.assertIn("no field TxMargindB", optics[0]["note"])
        self.assertEqual(optics[1]["note"], "")
        text = kf.korvel_csv(optics, kf.OPTICS_CSV_FIELDS)
        header, first = list(csv.reader(io.StringIO(text)))[:2]
        self.assertEqual(header[-1], "note")
        self.assertNotIn("RxCdrLock", header)
        self.assertIn("no field TxMargindB", first[-1])

    def test_esxcli_errors(self):
        cases = [
            ("plugin missing", "Error: Unknown command or namespace korvel\nUsage: esxcli {cmd}\n", 1,
             "the korvel plugin is not installed (esxcli: Unknown command or namespace korvel)"),
            ("older plugin", "Error: Unknown command or namespace korvel module diag list\n", 1,
             "has no korvel module diag list (an older version)"),
            ("failed", "ERROR: the channel could not be opened\n", 255,
             "esxcli exited with status 255: ERROR: the channel could not be opened"),
        ]
        for what, body, status, expected in cases:
            with self.subTest(what):
                _, _, reason = self.reason(raw(body, GOOD_PORT, diag_status=status))
                self.assertIn(expected, reason)

    def test_host_level_failures(self):
        cases = [
            ("unreachable", {"unreachable": True, "msg": "ssh: connect to host 10.0.0.1 port 22: Connection refused",
                             "changed": False}, "unreachable: ssh: connect to host"),
            ("no result", None, "no result"),
            ("silent", {"rc": 0, "stdout": "", "stderr": ""}, "printed nothing"),
            ("no markers", {"rc": 127, "stdout": "sh: esxcli: not found\r\n"}, "has no diag section"),
            ("session cut", {"rc": 255, "stdout": good()["stdout"][:200]}, "cut short"),
        ]
        for what, result, expected in cases:
            with self.subTest(what):
                optics, ports, reason = self.reason(result)
                self.assertIn(expected, reason)
                self.assertEqual((optics[0]["Health"], ports[0]["Notes"][:7]), ("ERROR", "ERROR: "))

    def test_fields_with_markup_and_control_characters_are_kept_as_text_but_made_showable(self):
        vendor = '<script>alert(1)</script> & "{{ 7 * 7 }}"'
        doc = esxcli_xml("ModuleDiagnostics", [optics_row(Vendor=vendor, PartNumber="A\u0085B\u202eC\tD",
                                                          Reason="x" * 1000)])
        optics, _, failure = kf.host_rows("h", raw(doc, GOOD_PORT))
        self.assertIsNone(failure)
        self.assertEqual(optics[0]["Vendor"], vendor)
        self.assertEqual(optics[0]["PartNumber"], "A?B?C?D")
        self.assertEqual(len(optics[0]["Reason"]), kf.MAX_TEXT)

    def test_odd_host_names(self):
        for name in ['esx<01>&"x\'', "esx,01", "esx\n01\x1b[2J", "\u00e9sx-\u202e10", "x" * 500]:
            with self.subTest(name=name):
                optics, ports, _ = kf.host_rows(name, good())
                host = optics[0]["host"]
                self.assertNotRegex(host, "[\x00-\x1f\u202e]")
                self.assertLessEqual(len(host), kf.MAX_TEXT)
                text = kf.korvel_csv(optics, ("host",) + kf.OPTICS_FIELDS)
                back = list(csv.reader(io.StringIO(text)))
                self.assertEqual([r[0] for r in back[1:]], [host, host])


class Report(unittest.TestCase):
    def fleet(self):
        drift = esxcli_xml("Port", [port_row(RequestedFEC="No-FEC"), port_row("vmnic6", Driver="tolvn-ens")])
        warn = esxcli_xml("ModuleDiagnostics", [
            optics_row(RxPowerMindBm="-12.20", RxMargindB="1.70", Health="WARNING"),
            optics_row("vmnic1", Module="SFP", RxPowerMindBm="", RxMargindB="", RxPowerLowAlarmdBm="",
                       RxPowerLowWarningdBm="", Health="NOT MONITORED"),
        ])
        hostile = esxcli_xml("ModuleDiagnostics", [optics_row(Vendor="<img src=x onerror=alert(1)>",
                                                              Reason="</td><script>bad()</script>")])
        return kf.build_report([
            ("esx-001", good()),
            ("esx-002", raw(warn, drift)),
            ("esx-<b>3</b>", raw(hostile, GOOD_PORT)),
            ("esx-004", raw("garbage<script>x()</script>\n", GOOD_PORT)),
            ("esx-005", {"unreachable": True, "msg": "Connection refused <&>"}),
        ])

    def test_rows_failures_and_drift(self):
        r = self.fleet()
        self.assertEqual(r["hosts"], 5)
        self.assertEqual(r["port_count"], 2 + 2 + 1)
        self.assertEqual([f["host"] for f in r["failed"]], ["esx-004", "esx-005"])
        self.assertIn("garbage<script>", r["failed"][0]["reason"])
        # Trouble first, then the least margin; a port with no reading and no trouble is not "worst".
        self.assertEqual([(w["host"], w["Vmnic"], w["Health"]) for w in r["worst"]],
                         [("esx-001", "vmnic6", "ALARM"), ("esx-002", "vmnic0", "WARNING"),
                          ("esx-001", "vmnic0", "OK"), ("esx-<b>3</b>", "vmnic0", "OK")])
        tolvn = next(d for d in r["drift"] if d["driver"] == "tolvn")
        self.assertEqual((tolvn["fec"], tolvn["package"]), ("Auto-FEC", "Telco profile 1.3.4.0"))
        self.assertEqual([(p["host"], p["Vmnic"], p["differs"]) for p in tolvn["drift"]],
                         [("esx-002", "vmnic0", "FEC")])

    def test_chart_sorted_and_coloured_with_alarm_and_warning_lines(self):
        chart = self.fleet()["chart"]
        self.assertEqual(chart["count"], 4)  # the unmonitored port has no bar
        bars = chart["bars"]
        self.assertEqual([b["x"] for b in bars], sorted(b["x"] for b in bars))
        self.assertEqual(bars[0]["colour"], kf.HEALTH_COLOURS["ALARM"])
        self.assertEqual(bars[1]["colour"], kf.HEALTH_COLOURS["WARNING"])
        # The alarm bar hangs below the alarm line, the others stand on it.
        self.assertEqual(bars[0]["y"], chart["zero"])
        self.assertTrue(all(b["y"] + b["h"] <= chart["zero"] + 0.01 for b in bars[1:]))
        # Warning steps 3 dB above the alarm line, one per bar.
        self.assertEqual(len(chart["warning"].split(" ")), 2 * len(bars))
        self.assertLess(float(chart["warning"].split(" ")[0].split(",")[1]), chart["zero"])

    def test_page_escapes_everything(self):
        # Rendered as the playbook renders it, by the report action.
        sys.path.insert(0, os.path.join(FLEET, "action_plugins"))
        import korvel_report
        pages = korvel_report.render(self.fleet(), os.path.join(FLEET, "templates"))
        page = pages["index.html"]
        self.assertIn("esx-<b>3</b>", [row[0] for row in csv.reader(io.StringIO(pages["optics.csv"]))])
        parser = Tags()
        parser.feed(page)
        self.assertNotIn("script", parser.tags)
        self.assertNotIn("img", parser.tags)
        self.assertNotIn("b", parser.tags)
        self.assertEqual(parser.tags.count("svg"), 1)
        self.assertEqual(parser.tags.count("table"), 4)  # worst, failed, and drift of both drivers
        text = "".join(parser.text)
        for shown in ["<img src=x onerror=alert(1)>", "</td><script>bad()</script>", "esx-<b>3</b>",
                      "Connection refused <&>"]:
            self.assertIn(shown, text)
        self.assertNotIn("<script", page)
        self.assertNotIn("http://", page.replace('xmlns="http://www.w3.org/2000/svg"', ""))


if __name__ == "__main__":
    unittest.main()
