"""The shared reader of the hosts' output (fleet/lib/korvel_read.py): any bytes are data."""
import os
import random
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.join(HERE, "..", "..", "fleet", "lib")
sys.path.insert(0, LIB)

import korvel_read as kr  # noqa: E402

NS = "http://www.vmware.com/Products/ESX/5.0/esxcli"


def captured_bytes():
    with open(os.path.join(HERE, "fixtures", "esx-003.raw.txt"), "rb") as f:
        return f.read()


def document(type_name, rows, order=None):
    """esxcli's xml form; order(names) gives the order fields are written in."""
    out = ['<?xml version="1.0"?>', '<output xmlns="%s">' % NS, "<root>", '   <list type="structure">']
    for row in rows:
        out.append('      <structure typeName="%s">' % type_name)
        names = list(row) if order is None else order(list(row))
        for name in names:
            out.append('         <field name="%s">' % name)
            out.append("            <string>%s</string>" % row[name])
            out.append("         </field>")
        out.append("      </structure>")
    out += ["   </list>", "</root>", "</output>"]
    return "\r\n".join(out) + "\r\n"


def lane_row(lane):
    return {"Vmnic": "vmnic2", "Driver": "solq", "Lane": str(lane), "RxPowerdBm": "-2.%d0" % lane,
            "TxPowerdBm": "-1.00", "TxBiasmA": "7.60", "RxLossOfSignal": "false", "TxFault": "false",
            "TxLossOfSignal": "false"}


def wrap(name, body, status="0"):
    return "@@korvel %s begin\r\n%s@@korvel %s end %s\r\n" % (name, body, name, status)


class Captured(unittest.TestCase):
    def test_a_real_session_as_bytes_and_as_text_in_any_field_order(self):
        raw = captured_bytes()
        by_bytes = kr.read_output(raw)
        self.assertEqual([len(by_bytes[n].structures) for n in ("diag", "port")], [7, 7])
        self.assertEqual((by_bytes["diag"].status, by_bytes["diag"].problem), (0, None))
        self.assertIn("no lane section", by_bytes["lane"].problem)
        vmnic6 = by_bytes["diag"].structures[6]
        self.assertEqual((vmnic6["Vendor"], vmnic6["PartNumber"], vmnic6["Health"]),
                         ('{{7*7}}<b>&"\'', "?[31mRED?<i>", "ALARM"))
        self.assertEqual(list(vmnic6)[:3], ["Vmnic", "Driver", "Module"])
        by_text = kr.read_output(raw.decode("utf-8"))
        self.assertEqual([s.structures for s in by_text.values()], [s.structures for s in by_bytes.values()])
        # Real esxcli writes fields sorted by name; reversed is as good a test of "any order".
        text = raw.decode("utf-8")
        for order in (sorted, lambda names: names[::-1]):
            rows = [dict(s) for s in by_bytes["port"].structures]
            redone = wrap("port", document("Port", rows, order))
            port = kr.read_output(redone, ("port",))["port"]
            self.assertIsNone(port.problem)
            self.assertEqual(port.structures, by_bytes["port"].structures)
            self.assertEqual([s.notes for s in port.structures], [[]] * 7)
        self.assertTrue(text)

    def test_the_general_reader_gives_what_the_usual_one_gives(self):
        raw = captured_bytes().decode("utf-8")
        usual = kr.read_output(raw)
        # A comment, CDATA or a processing instruction sends the document to expat's events.
        for what, odd in [("comment", raw.replace("<root>", "<root><!-- x -->")),
                          ("processing instruction", raw.replace("<root>", "<root><?pi x?>")),
                          ("prefixes", raw.replace("<field ", "<e:field ").replace("</field>", "</e:field>")
                           .replace('xmlns="', 'xmlns:e="' + NS + '" xmlns="')),
                          ("single quotes", raw.replace('name="Vendor"', "name='Vendor'"))]:
            with self.subTest(what):
                other = kr.read_output(odd)
                for name in ("diag", "port"):
                    self.assertEqual(other[name].structures, usual[name].structures)
                    self.assertEqual(other[name].problem, usual[name].problem)


class Fields(unittest.TestCase):
    def read(self, body, name="lane"):
        return kr.read_output(wrap(name, body), (name,))[name]

    def test_fields_by_name_missing_unknown_doubled_and_odd_values(self):
        good = document("ModuleLane", [lane_row(1)])
        cases = [
            # what, document, (field, shown), notes contain, problem contains (None: no problem)
            ("missing field", good.replace('<field name="TxFault">\r\n            <string>false</string>\r\n'
                                           '         </field>', ""),
             ("TxFault", ""), "no field TxFault", None),
            ("unknown field", good.replace("</structure>", '<field name="RxCdrLock"><string>yes</string>'
                                           "</field></structure>"), ("RxCdrLock", "yes"), None, None),
            ("doubled field", good.replace('<field name="Lane">', '<field name="Lane"><string>9</string></field>'
                                           '<field name="Lane">'), ("Lane", "9"), "given twice", "Lane twice"),
            ("no value", good.replace("<string>7.60</string>", ""), ("TxBiasmA", ""), "no single value",
             "no single value"),
            ("two values", good.replace("<string>7.60</string>", "<string>1</string><string>2</string>"),
             ("TxBiasmA", ""), "no single value", "no single value"),
            ("list value", good.replace("<string>7.60</string>", '<list type="string"><string>1</string></list>'),
             ("TxBiasmA", ""), "no single value", "no single value"),
            ("empty element", good.replace("<string>7.60</string>", "<string/>"), ("TxBiasmA", ""), None, None),
            ("integer and bool", good.replace("<string>7.60</string>", "<int>7</int>")
             .replace("<string>-1.00</string>", "<boolean>true</boolean>"), ("TxBiasmA", "7"), None, None),
            ("references", good.replace("<string>solq</string>", "<string>a&amp;b&#x41;&#66;&lt;</string>"),
             ("Driver", "a&bAB<"), None, None),
            ("CDATA", good.replace("<string>solq</string>", "<string><![CDATA[<x>&]]></string>"),
             ("Driver", "<x>&"), None, None),
            ("line break in a value", good.replace("<string>solq</string>", "<string>so\r\nlq\u2028</string>"),
             ("Driver", "so?lq?"), None, None),
            ("non-UTF-8 byte", good.replace("<string>solq</string>", "<string>h\udcf4te</string>"),
             ("Driver", "h\ufffdte"), None, None),
            ("nested structure", good.replace("<string>solq</string>",
                                              '<structure typeName="X"><field name="a"><string>1</string>'
                                              "</field></structure>"), ("Driver", ""), "no single value",
             "no single value"),
        ]
        for what, body, (field, shown), note, problem in cases:
            with self.subTest(what):
                section = self.read(body)
                self.assertEqual(len(section.structures), 1, section.problem)
                row = section.structures[0]
                self.assertEqual(row[field], shown)
                self.assertEqual(row["Vmnic"], "vmnic2")
                self.assertTrue(set(kr.FIELDS["ModuleLane"]) <= set(row))
                if note is None:
                    self.assertEqual(row.notes, [])
                else:
                    self.assertTrue(any(note in n for n in row.notes), row.notes)
                if problem is None:
                    self.assertIsNone(section.problem)
                else:
                    self.assertIn(problem, section.problem)

    def test_damaged_documents_keep_the_structures_read_whole(self):
        good = document("ModuleLane", [lane_row(i) for i in range(1, 5)])
        third = good.index('<structure', good.index('<structure', good.index("<structure") + 1) + 1)
        cases = [
            ("cut inside the third", good[: third + 40], 2, "cut short"),
            ("bad byte in the third", good[:third] + "<x\x00>" + good[third:], 2, "damaged"),
            ("NUL in a value", good.replace("<string>solq</string>", "<string>so\x00lq</string>", 1), 0, "damaged"),
            ("raw escape in a value", good.replace("-2.30", "\x1b[2J"), 2, "damaged"),
            ("another type", good.replace('typeName="ModuleLane"', 'typeName="Nic"'), 0, "holds Nic structures"),
            ("DOCTYPE", good.replace("<output", '<!DOCTYPE o [<!ENTITY a "aaaa">]><output', 1), 0, "DOCTYPE"),
            ("message instead of list", '<?xml version="1.0"?><output><root><string>Unable to open the driver'
             "</string></root></output>", 0, "no list: Unable to open the driver"),
            ("another root", '<?xml version="1.0"?><html><list/></html>', 0, "no esxcli output (<html>)"),
            ("nothing", "", 0, "esxcli printed nothing"),
            ("garbage", "\x00\udcff garbage\r\n", 0, "no xml document: ?\ufffd garbage"),
        ]
        for what, body, kept, problem in cases:
            with self.subTest(what):
                section = self.read(body)
                self.assertIn(problem, section.problem)
                self.assertEqual([r["Lane"] for r in section.structures], [str(i) for i in range(1, kept + 1)])


class Markers(unittest.TestCase):
    def test_statuses_markers_and_esxcli_failures(self):
        doc = document("Port", [])
        cases = [
            # what, output, status, problem contains (None: no problem)
            ("zero", wrap("port", doc), 0, None),
            ("leading zeros", wrap("port", doc, "0" * 5000), 0, None),
            ("5000 digits", wrap("port", doc, "7" * 5000), None, "exit status is unreadable: 777"),
            ("not a number", wrap("port", doc, "x1"), None, "unreadable: x1"),
            ("no end marker", "@@korvel port begin\r\n" + doc, None, None),
            ("no end marker, cut", "@@korvel port begin\r\n" + doc[:60], None, "cut short"),
            ("next begin ends it", "@@korvel port begin\r\nshort\r\n@@korvel diag begin\r\n", None,
             "no xml document: short"),
            ("marker inside a line", "x @@korvel port begin\r\n" + doc, None, "no port section"),
            ("failed", wrap("port", "ERROR: the channel could not be opened\r\n", "255"), 255,
             "esxcli exited with status 255: ERROR: the channel could not be opened"),
            ("plugin missing", wrap("port", "Error: Unknown command or namespace korvel\r\n", "1"), 1,
             "the korvel plugin is not installed (esxcli: Unknown command or namespace korvel)"),
            ("older plugin", wrap("port", "Error: Unknown command or namespace korvel port list\r\n", "1"), 1,
             "has no korvel port list (an older version)"),
            ("not run", "sh: esxcli: not found\r\n", None, "no port section"),
            ("long line first", "x" * 3000000 + "\r\n" + wrap("port", doc), 0, None),
            ("section twice", wrap("port", doc) + wrap("port", "junk"), 0, None),
        ]
        for what, output, status, problem in cases:
            with self.subTest(what):
                for raw in (output, output.encode("utf-8", "surrogateescape")):
                    section = kr.read_output(raw, ("port",))["port"]
                    self.assertEqual(section.status, status)
                    if problem is None:
                        self.assertIsNone(section.problem)
                    else:
                        self.assertIn(problem, section.problem)

    def test_output_is_bounded(self):
        doc = document("Port", [])
        far = "n" * kr.MAX_OUTPUT + "\n" + wrap("port", doc)
        self.assertIn("no port section", kr.read_output(far, ("port",))["port"].problem)
        self.assertEqual(len(kr.decode_output(far.encode())), kr.MAX_OUTPUT)

    def test_random_bytes_and_mutations_never_raise(self):
        rng = random.Random(26)
        base = captured_bytes()
        for i in range(300):
            if i % 3 == 0:
                raw = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 3000)))
            else:
                raw = bytearray(base)
                for _ in range(rng.randrange(1, 8)):
                    at = rng.randrange(len(raw))
                    raw[at:at + rng.randrange(0, 40)] = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 6)))
                raw = bytes(raw)
            for given in (raw, raw.decode("utf-8", "surrogateescape")):
                result = kr.read_output(given)
                for section in result.values():
                    for row in section.structures:
                        for text in list(row) + list(row.values()):
                            self.assertIsNone(kr._hidden_pattern().search(text), repr(text))
                            text.encode("utf-8")
                    if section.problem is not None:
                        section.problem.encode("utf-8")


class Cleaning(unittest.TestCase):
    def test_hidden_and_reordering_characters_become_question_marks(self):
        hidden = ["\x00", "\t", "\x7f", "\x85", "\u00ad", "\u061c", "\u200b", "\u200e", "\u202e", "\u2028",
                  "\u2029", "\u2060", "\u2066", "\ufeff", "\ufff9", "\ud800", "\udcf4", "\ue000",
                  "\U000f0000", "\U000e0001", "\U0001d173"]
        for c in hidden:
            with self.subTest(char="U+%04X" % ord(c)):
                self.assertEqual(kr.clean_text("a" + c + "b"), "a?b")
        shown = "é中文 \u00a0x\U0001f600-<&>\ufffd"
        self.assertEqual(kr.clean_text(shown), shown)
        self.assertEqual(kr.clean_text(None), "")
        self.assertEqual(kr.clean_text("x" * 1000), "x" * (kr.MAX_TEXT - 1) + "\u2026")
        self.assertEqual(kr.clean_text(12), "12")


class Cost(unittest.TestCase):
    def test_32_mb_of_output_in_bounded_time_and_memory(self):
        # In a process of its own, so the peak memory is the reader's.
        script = r"""
import resource, sys, time
sys.path.insert(0, sys.argv[1])
import korvel_read as kr
raw = open(sys.argv[2], "rb").read()
head, body = raw.split(b"<structure", 1)[0], raw[raw.index(b"<structure"):raw.index(b"</list>")]
doc = raw[raw.index(b"<?xml"):raw.index(b"</output>") + 9]
start, end = doc.index(b"<structure"), doc.rindex(b"</structure>") + 12
n = (kr.MAX_OUTPUT - 100) // (end - start)
out = b"@@korvel diag begin\r\n" + doc[:start] + doc[start:end] * n + doc[end:] + b"\r\n@@korvel diag end 0\r\n"
kr.clean_text("")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t = time.process_time()
section = kr.read_output(out, ("diag",))["diag"]
took = time.process_time() - t
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(len(out), len(section.structures), section.problem, took, grown * 1024)
"""
        out = subprocess.run([sys.executable, "-c", script, LIB, os.path.join(HERE, "fixtures", "esx-003.raw.txt")],
                             capture_output=True, text=True, timeout=120, check=True).stdout.split()
        size, structures, problem, took, grown = int(out[0]), int(out[1]), out[2], float(out[3]), int(out[4])
        self.assertGreater(size, 32_000_000)
        self.assertGreater(structures, 15000)
        self.assertEqual(problem, "None")
        # The aim is under a second; the bound leaves room for a busy machine, and catches a
        # reader that is no longer linear.
        self.assertLess(took, 8.0)
        # The output and its text are held (2 x 32 MB); the rows and the reader take the rest.
        self.assertLess(grown, 150 * 1024 * 1024)
        print("\n32 MB of output: %.2f s of CPU, %d MB more memory" % (took, grown >> 20), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
