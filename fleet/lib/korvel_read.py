"""Reads what an ESXi host printed for the korvel esxcli commands: any bytes at all are data.

Standard library only (Python 3.11), no Ansible: the fleet report's plugins and the
Prometheus exporter both import it (put this folder on sys.path).

The host runs each command between two marker lines, each alone on its line:

    @@korvel NAME begin
    ... whatever the command and the host's shell printed: esxcli's xml document ...
    @@korvel NAME end STATUS        (STATUS: the command's exit status, $?)

for NAME in SECTIONS: "diag" (esxcli korvel module diag list, structures
ModuleDiagnostics), "lane" (korvel module lane list, ModuleLane) and "port" (korvel port
list, Port). Around and between the sections anything may be printed (banners, a terminal's
CRLF line ends, standard error).

API
---
read_output(raw, names=SECTIONS) -> {name: Section}
    raw is a host's whole output, bytes or str (a str may hold lone surrogates, as Ansible
    makes of bytes that are not UTF-8). Only the first MAX_OUTPUT bytes (characters, for a
    str) are looked at. Never raises on what the host sent. Every name asked for is in the
    result, found or not.

Section (attributes):
    name        "diag", "lane" or "port"
    type_name   the structure type the command returns ("ModuleDiagnostics", ...)
    status      the exit status from the end marker, an int; None when there is no end
                marker (the session was cut) or its status is no number
    structures  [Structure], in the document's order; the structures read whole, also when
                the document is damaged further on
    problem     None, or one sentence (made safe to show) saying why the section is missing,
                failed or damaged: the section is absent, esxcli failed or printed no xml,
                the plugin is missing or older, the document is cut short or not
                well-formed, declares a DOCTYPE, holds another structure type, or a field
                is doubled or holds no single value. Structures may still be given.

Structure: a dict property name -> text, with every field the host sent (taken by name, in
    any order; fields this module does not know are kept) and every field FIELDS lists for
    the type (a missing one is ""). Each text is made safe to show (clean_text). Its
    attribute `notes` is a list of sentences about it (a missing field, a doubled field, a
    field without a single value); empty when there is nothing to say.

clean_text(value, limit=MAX_TEXT) -> str
    A text as a page or a CSV file may show it: every character of the Unicode categories
    Cc, Cf, Cs, Co, Zl and Zp (controls, invisible formatting and reordering marks, lone
    surrogates, private use, line and paragraph separators) becomes "?", and a text longer
    than limit is cut to limit characters, the last one "\u2026". None gives "".

decode_output(raw) -> str
    The output as text: bytes that are not UTF-8, and lone surrogates in a str, become
    U+FFFD; cut at MAX_OUTPUT.

Constants: SECTIONS, STRUCTURE_TYPES (name -> type), FIELDS (type -> field names in the
commands' table order), MAX_OUTPUT, MAX_TEXT.

Reading is linear and bounded: esxcli's usual xml form is checked by expat and read with
regular expressions (32 MB in well under a second, memory a small multiple of the output);
a document in another form (CDATA, comments, processing instructions, nested structures) is
read by expat event by event, slower but alike in what it gives. A document that declares a
DOCTYPE or entities is refused.
"""
import re
import unicodedata
import xml.parsers.expat as expat

MAX_OUTPUT = 32 * 1024 * 1024
MAX_TEXT = 300
# How much of a host's unexpected output a problem quotes.
QUOTE = 120

SECTIONS = ("diag", "lane", "port")
STRUCTURE_TYPES = {"diag": "ModuleDiagnostics", "lane": "ModuleLane", "port": "Port"}
COMMANDS = {"diag": "module diag list", "lane": "module lane list", "port": "port list"}
FIELDS = {
    "ModuleDiagnostics": (
        "Vmnic", "Driver", "Module", "Identifier", "Vendor", "PartNumber", "SerialNumber",
        "Lanes", "TemperatureC", "SupplyVoltageV", "TxBiasMaxmA", "TxPowerMindBm",
        "RxPowerMindBm", "RxPowerMinLane", "RxPowerLowAlarmdBm", "RxPowerLowWarningdBm",
        "RxMargindB", "TxMargindB", "Alarms", "Warnings", "Health", "Reason",
    ),
    "ModuleLane": (
        "Vmnic", "Driver", "Lane", "RxPowerdBm", "TxPowerdBm", "TxBiasmA", "RxLossOfSignal",
        "TxFault", "TxLossOfSignal",
    ),
    "Port": (
        "Vmnic", "Driver", "PCIAddress", "DeviceId", "RequestedFEC", "FEC", "LinkPrivilege",
        "PackageName", "PackageVersion", "PackageTrackId", "Module", "Notes",
    ),
}
# The elements a field's value may be: esxcli's own and the plugin's forms.
VALUE_TAGS = frozenset(("string", "integer", "int", "boolean", "bool"))

_HIDDEN_CATEGORIES = frozenset(("Cc", "Cf", "Cs", "Co", "Zl", "Zp"))
_hidden = None


def _hidden_pattern():
    """The characters clean_text replaces, from Python's own Unicode tables (built once)."""
    global _hidden
    if _hidden is None:
        ranges = []
        # Planes 2 to 13 hold only ideographs and unassigned code points; skipping them
        # keeps the first call short.
        for lo, hi in ((0, 0x20000), (0xE0000, 0x110000)):
            start = None
            for cp in range(lo, hi):
                if unicodedata.category(chr(cp)) in _HIDDEN_CATEGORIES:
                    if start is None:
                        start = cp
                elif start is not None:
                    ranges.append((start, cp - 1))
                    start = None
            if start is not None:
                ranges.append((start, hi - 1))
        cls = "".join("\\U%08x-\\U%08x" % r if r[0] != r[1] else "\\U%08x" % r[0] for r in ranges)
        _hidden = re.compile("[" + cls + "]")
    return _hidden


def clean_text(value, limit=MAX_TEXT):
    if value is None:
        return ""
    text = value if isinstance(value, str) else str(value)
    cut = len(text) > limit
    if cut:
        text = text[: limit - 1]
    text = _hidden_pattern().sub("?", text)
    return text + "\u2026" if cut else text


_SURROGATE = re.compile("[\ud800-\udfff]")


def decode_output(raw):
    if raw is None:
        return ""
    if isinstance(raw, str):
        text = raw[:MAX_OUTPUT]
        if not text.isascii() and _SURROGATE.search(text):
            text = _SURROGATE.sub("\ufffd", text)
        return text
    if not isinstance(raw, (bytes, bytearray, memoryview)):
        raw = str(raw).encode("utf-8", "replace")
    return bytes(raw[:MAX_OUTPUT]).decode("utf-8", "replace")


class Structure(dict):
    __slots__ = ("notes",)

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.notes = []


class Section:
    __slots__ = ("name", "type_name", "status", "structures", "problem")

    def __init__(self, name):
        self.name = name
        self.type_name = STRUCTURE_TYPES[name]
        self.status = None
        self.structures = []
        self.problem = None

    def __repr__(self):
        return "Section(%s, status=%r, %d structures, problem=%r)" % (
            self.name, self.status, len(self.structures), self.problem)


def _quote(text, limit=QUOTE):
    """The first non-empty line of some unexpected output, for a problem."""
    for line in text[:65536].splitlines():
        line = line.strip()
        if line:
            return clean_text(line, limit)
    return ""


_MARKER = re.compile(r"@@korvel (diag|lane|port) (begin|end)(?:[ \t]+([^ \t]*))?[ \t]*\Z")
_MARK = "@@korvel "


def _status(word):
    """An end marker's status word as an int, or None when it is no number we can use."""
    if not word:
        return None
    digits = word[1:] if word[0] in "+-" else word
    if not digits.isascii() or not digits.isdigit():
        return None
    digits = digits.lstrip("0") or "0"
    if len(digits) > 18:
        return None
    return -int(digits) if word[0] == "-" else int(digits)


def split_sections(text):
    """{name: (start, end, end marker's status word or None)} of the sections found.

    text[start:end] is what was printed between the marker lines. A section runs from its
    begin line to its end line; a begin of another section (or the end of the output) ends
    an open section without an end marker (status word None). The first section of each
    name counts.
    """
    found = {}
    current, body_start = None, 0
    at = text.find(_MARK)
    while at >= 0:
        nl = text.find("\n", at)
        line_end = len(text) if nl < 0 else nl
        if at == 0 or text[at - 1] in "\r\n":
            m = _MARKER.match(text, at, line_end - (1 if text[line_end - 1] == "\r" else 0))
            if m is not None:
                name, what, word = m.group(1), m.group(2), m.group(3)
                if what == "begin":
                    if current is not None and current not in found:
                        found[current] = (body_start, at, None)
                    current, body_start = name, line_end + 1
                elif current == name:
                    if name not in found:
                        found[name] = (body_start, at, word or "")
                    current = None
        if nl < 0:
            break
        at = text.find(_MARK, nl + 1)
    if current is not None and current not in found:
        found[current] = (min(body_start, len(text)), len(text), None)
    return found


_UNKNOWN = re.compile(r"Unknown command or namespace ([^\r\n]*)")


def _no_document_problem(text, start, end):
    at = text.find("Unknown command or namespace", start, end)
    if at >= 0:
        unknown = _UNKNOWN.match(text, at, end)
        path = unknown.group(1).strip()
        if path.split(" ")[0] == "korvel" and " " in path:
            return "the korvel plugin on this host has no %s (an older version)" % clean_text(path, QUOTE)
        return "the korvel plugin is not installed (esxcli: %s)" % clean_text(unknown.group(0), QUOTE)
    quoted = _quote(text[start : min(end, start + 65536)])
    if not quoted:
        return "esxcli printed nothing"
    return "esxcli printed no xml document: %s" % quoted


def read_output(raw, names=SECTIONS):
    text = decode_output(raw)
    found = split_sections(text)
    result = {}
    for name in names:
        section = Section(name)
        result[name] = section
        if name not in found:
            section.problem = ("the output has no %s section (the host's shell did not run "
                               "esxcli korvel %s)" % (name, COMMANDS[name]))
            continue
        start, end, word = found[name]
        section.status = _status(word) if word is not None else None
        _read_section(section, text, start, end)
        if word is not None and section.status is None and section.problem is None:
            section.problem = "the end marker's exit status is unreadable: %s" % clean_text(word, 40)
    return result


def _read_section(section, text, s, e):
    status = section.status
    if status is not None and status != 0 and text.find("<list", s, e) < 0 and text.find(":list", s, e) < 0:
        if text.find("Unknown command or namespace", s, e) >= 0:
            section.problem = _no_document_problem(text, s, e)
            return
        quoted = _quote(text[s : min(e, s + 65536)])
        section.problem = "esxcli exited with status %d%s" % (status, ": " + quoted if quoted else "")
        return
    start = text.find("<?xml", s, e)
    if start < 0:
        start = text.find("<output", s, e)
        if start < 0:
            colon = text.find(":output", s, e)
            start = text.rfind("<", s, colon) if colon >= 0 else -1
    if start < 0:
        section.problem = _no_document_problem(text, s, e)
        return
    end = text.rfind("</output>", start, e)
    if end >= 0:
        document, cut = text[start : end + len("</output>")], False
    else:
        # A prefixed root (<esxcli:output>) ends in </esxcli:output>.
        closing = None
        for closing in _PREFIXED_END.finditer(text, start, e):
            pass
        if closing is not None:
            document, cut = text[start : closing.end()], False
        else:
            document, cut = text[start:e], True
    _Document(section, document, cut).read()


# The usual form, checked well-formed first: with no CDATA, comment or processing
# instruction, every "<" opens a tag, and attribute values hold no "<".
_ATTRS = r"""((?:[^>"']|"[^"]*"|'[^']*')*)"""
_PREFIX = r"(?:[^\s<>/:=\"']+:)?"


def _usual_patterns(prefix):
    """The structure tags and the usual field, with element names that may carry a prefix
    (esxcli:field) or not (the search for a plain "<structure" is much faster)."""
    structure = re.compile(r"<(/?)" + prefix + r"structure(?=[ \t\r\n/>])" + _ATTRS + ">")
    # A field in the usual form: name="..." its only attribute, one value element with
    # text. Each holds exactly four "<", so a structure's body is all such fields when it
    # holds four times as many "<" as fields were found.
    field = re.compile(
        r"<" + prefix + r"field[ \t\r\n]+name[ \t\r\n]*=[ \t\r\n]*\"([^\"<&]*)\"[ \t\r\n]*>[ \t\r\n]*"
        r"<" + prefix + r"(?:string|integer|int|boolean|bool)[ \t\r\n]*>([^<]*)</[^>]*>[ \t\r\n]*</[^>]*>")
    return structure, field


_PLAIN_TAGS = _usual_patterns("")
_PREFIXED_TAGS = _usual_patterns(_PREFIX)
_LIST_TAG = re.compile(r"<" + _PREFIX + r"list[ \t\r\n/>]")
_STRING_VALUE = re.compile(r"<" + _PREFIX + r"string[ \t\r\n]*>([^<]*)<")
_ROOT = re.compile(r"(?:<\?xml(?:[^?]|\?(?!>))*\?>)?[ \t\r\n]*<([^\s<>/?!][^\s<>/]*)")
_REFERENCE = re.compile(r"&(?:(lt|gt|amp|quot|apos)|#([0-9]+)|#x([0-9a-fA-F]+));")
_PREFIXED_END = re.compile(r"</[^\s<>/:=\"']+:output[ \t\r\n]*>")
_NAMED = {"lt": "<", "gt": ">", "amp": "&", "quot": '"', "apos": "'"}


def _unreference(text):
    if "&" not in text:
        return text

    def one(m):
        if m.group(1):
            return _NAMED[m.group(1)]
        try:
            return chr(int(m.group(2)) if m.group(2) else int(m.group(3), 16))
        except (ValueError, OverflowError):
            return "?"
    return _REFERENCE.sub(one, text)


def _attribute(attrs, wanted):
    """An attribute's value from a start tag's attribute text, or None."""
    m = re.search(r"(?:^|[ \t\r\n])" + wanted + r"""[ \t\r\n]*=[ \t\r\n]*(?:"([^"]*)"|'([^']*)')""", attrs)
    if m is None:
        return None
    value = m.group(1) if m.group(1) is not None else m.group(2)
    # Attribute-value normalisation: each white space character is one space.
    return _unreference(value.replace("\r\n", " ").replace("\t", " ").replace("\n", " ").replace("\r", " "))


def _characters(doc, byte_index):
    """How many characters of doc its first byte_index bytes of UTF-8 are."""
    if byte_index <= 0:
        return 0
    if doc.isascii():
        return min(byte_index, len(doc))
    at, seen, step = 0, 0, 1 << 16
    while at < len(doc):
        size = len(doc[at : at + step].encode("utf-8", "replace"))
        if seen + size > byte_index:
            return at + len(doc[at : at + step].encode("utf-8", "replace")[: byte_index - seen].decode("utf-8", "ignore"))
        seen += size
        at += step
    return len(doc)


def _local(name):
    return name.rpartition(":")[2]


class _Document:
    """One esxcli document into a section's structures and problem."""

    def __init__(self, section, document, cut):
        self.section = section
        self.doc = document
        self.cut = cut
        self.type_name = section.type_name
        self.fields = FIELDS[section.type_name]
        self.wrong_type = None

    def problem(self, text):
        if self.section.problem is None:
            self.section.problem = text

    def read(self):
        doc = self.doc
        if "<!DOCTYPE" in doc or "<!ENTITY" in doc:
            self.problem("the esxcli document declares a DOCTYPE or entities")
            return
        root = _ROOT.match(doc)
        if root is not None and _local(root.group(1)) != "output":
            self.problem("the document is no esxcli output (<%s>)" % clean_text(_local(root.group(1)), 40))
            return
        usual = "<![CDATA[" not in doc and "<!--" not in doc and doc.find("<?", 1) < 0
        if usual:
            good_until, error = self._check()
            self._read_usual(doc[:good_until] if error else doc)
        else:
            error = _EventReader(self).parse(doc)
        if error is not None:
            if self.cut:
                self.problem("the esxcli document is cut short (no </output>)")
            else:
                self.problem("the esxcli document is damaged (%s)" % clean_text(error, QUOTE))
        if self.wrong_type is not None:
            self.problem("the list holds %s structures, not %s" % (self.wrong_type, self.type_name))
        if not self.has_list and error is None:
            strings = [clean_text(_unreference(m.group(1))) for _, m in zip(range(20), _STRING_VALUE.finditer(doc))]
            message = " ".join(s for s in strings if s)
            self.problem("esxcli returned no list%s" % (": " + clean_text(message, QUOTE) if message else ""))

    def _check(self):
        """(characters that are well-formed, the parser's complaint or None)."""
        parser = expat.ParserCreate()
        doc, step = self.doc, 1 << 20
        try:
            for at in range(0, len(doc), step):
                parser.Parse(doc[at : at + step], False)
            parser.Parse("", True)
        except expat.ExpatError as e:
            return _characters(doc, parser.ErrorByteIndex), expat.errors.messages[e.code] if e.code else str(e)
        return len(doc), None

    has_list = False

    def _read_usual(self, doc):
        self.has_list = _LIST_TAG.search(doc) is not None
        depth, start, open_attrs = 0, 0, ""
        prefixed = ":structure" in doc or ":field" in doc
        self.structure_tag, self.field_form = _PREFIXED_TAGS if prefixed else _PLAIN_TAGS
        for tag in self.structure_tag.finditer(doc):
            closing, attrs = tag.group(1), tag.group(2)
            if closing:
                if depth == 0:
                    continue
                depth -= 1
                if depth == 0:
                    self._usual_structure(doc, start, tag.start(), tag.end(), open_attrs)
                continue
            if depth == 0:
                open_attrs, start = attrs, tag.end()
                if attrs.endswith("/"):
                    self.structure(_attribute(attrs, "typeName"), [])
                    continue
            if not attrs.endswith("/"):
                depth += 1

    def _usual_structure(self, doc, body_start, body_end, full_end, attrs):
        found = self.field_form.findall(doc, body_start, body_end)
        if doc.count("<", body_start, body_end) == 4 * len(found):
            self.structure(_attribute(attrs, "typeName"), found, usual=True)
            return
        # Another form inside (a field holding a list, an empty element, a nested
        # structure, other attributes): this structure alone, event by event.
        start = doc.rfind("<", 0, body_start)
        _EventReader(self).parse("<output><list>" + doc[start:full_end] + "</list></output>")

    def structure(self, type_name, fields, usual=False):
        """One structure read: fields is [(name, text or None when no single value)].

        usual: the texts are still as in the document (references, CR line ends)."""
        if type_name != self.type_name:
            if self.wrong_type is None:
                self.wrong_type = clean_text(type_name, 40) or "unnamed"
            return
        # Most names and values are short printable ASCII with nothing to resolve.
        if usual and fields and _plain(fields):
            row = Structure(fields)
        elif usual:
            row = Structure((clean_text(n, 100), _text(v)) for n, v in fields)
        else:
            row = Structure((clean_text(n, 100), clean_text(v)) for n, v in fields if v is not None)
        if len(row) != len(fields):
            self._odd_fields(row, fields, usual)
        if len(row) < len(self.fields) or any(f not in row for f in self.fields):
            missing = [f for f in self.fields if f not in row]
            for f in missing:
                row[f] = ""
            row.notes.append("no field%s %s (an older or newer plugin)" % (
                "s" if len(missing) > 1 else "", ", ".join(missing)))
        self.section.structures.append(row)

    def _odd_fields(self, row, fields, usual):
        """A structure with a doubled field or a field without a single value: the first
        value shown, a note on the row, and the section called damaged."""
        row.clear()
        for name, value in fields:
            name = clean_text(name, 100)
            if name in row:
                row.notes.append("the field %s is given twice; the first is shown" % name)
                self.problem("a %s structure has the field %s twice" % (self.type_name, name))
            elif value is None:
                row[name] = ""
                row.notes.append("the field %s holds no single value" % name)
                self.problem("the field %s of a %s structure holds no single value" % (name, self.type_name))
            else:
                row[name] = _text(value) if usual else clean_text(value)


def _plain(fields):
    """Whether every name and value is short printable ASCII with no reference to resolve."""
    names, values = zip(*fields)
    joined = "".join(names) + "".join(values)
    return (joined.isascii() and joined.isprintable() and "&" not in joined
            and max(map(len, values)) <= MAX_TEXT and max(map(len, names)) <= 100)


def _text(raw):
    """A value as the document holds it, as text to show."""
    if "\r" in raw:
        raw = raw.replace("\r\n", "\n").replace("\r", "\n")
    return clean_text(_unreference(raw))


class _EventReader:
    """The slow, general form: expat events, without namespaces (prefixes are dropped)."""

    def __init__(self, document):
        self.d = document
        self.stack = []       # local names of the open elements
        self.list_depth = None
        self.fields = None    # the open structure's [(name, value)]
        self.structure_type = None
        self.field = None     # [name, value or None, values seen]
        self.text = None

    def parse(self, doc):
        parser = expat.ParserCreate()
        parser.buffer_text = True
        parser.StartElementHandler = self.start
        parser.EndElementHandler = self.end
        parser.CharacterDataHandler = self.data
        parser.StartDoctypeDeclHandler = self.doctype
        parser.EntityDeclHandler = self.doctype
        step = 1 << 20
        try:
            for at in range(0, len(doc), step):
                parser.Parse(doc[at : at + step], False)
            parser.Parse("", True)
        except expat.ExpatError as e:
            return expat.errors.messages[e.code] if e.code else str(e)
        except _Refused:
            return "a DOCTYPE or entity declaration"
        return None

    def doctype(self, *args):
        raise _Refused()

    def start(self, name, attrs):
        name = _local(name)
        depth = len(self.stack)
        self.stack.append(name)
        if name == "list" and self.list_depth is None:
            self.list_depth = depth
            self.d.has_list = True
        elif self.list_depth is not None and depth == self.list_depth + 1 and name == "structure":
            self.fields, self.structure_type = [], attrs.get("typeName")
        elif self.fields is not None and depth == self.list_depth + 2 and name == "field":
            self.field = [attrs.get("name"), None, 0]
        elif self.field is not None and depth == self.list_depth + 3:
            self.field[2] += 1
            if name in VALUE_TAGS:
                self.text = []

    def data(self, text):
        if self.text is not None and len(self.stack) == self.list_depth + 4:
            self.text.append(text)

    def end(self, name):
        self.stack.pop()
        depth = len(self.stack)
        if self.list_depth is None:
            return
        if self.text is not None and depth == self.list_depth + 3:
            self.field[1] = "".join(self.text)
            self.text = None
        elif self.field is not None and depth == self.list_depth + 2:
            name, value, count = self.field
            self.fields.append((name, value if count == 1 else None))
            self.field = None
        elif self.fields is not None and depth == self.list_depth + 1:
            self.d.structure(self.structure_type, self.fields)
            self.fields = None


class _Refused(Exception):
    pass
