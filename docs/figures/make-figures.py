#!/usr/bin/env python3
"""Writes the SVG figures of docs/figures: the path of a command from esxcli to the drivers,
the records of a dump file, the SFP and QSFP memory pages with the bytes the decoders read,
and the layers of the sources.

    docs/figures/make-figures.py [OUT_DIR]     (default: the folder of this script)

The byte ranges come from the decoders in src/module (the identification fields, the
diagnostics and the thresholds); change both together. Standard library only, so the same
inputs always give the same bytes.
"""

import os
import sys
from xml.sax.saxutils import escape

FONT = "font-family=\"DejaVu Sans, Arial, sans-serif\""
MONO = "font-family=\"DejaVu Sans Mono, monospace\""

# What a byte range is to the decoders, and its colour.
KINDS = {
    "id": ("#dbe9f6", "identification: korvel.module.read and korvel-sff"),
    "mon": ("#d9f0d3", "monitors: live readings and status"),
    "cal": ("#fff2cc", "calibration constants"),
    "thr": ("#fde0c5", "alarm and warning thresholds"),
    "flag": ("#f4cccc", "alarm and warning flags"),
    "ctl": ("#e6ddf2", "what the diagnostics are told by"),
    "skip": ("#f2f2f2", "not read"),
}


class Svg:
    def __init__(self, width, height, title):
        self.width, self.height = width, height
        self.parts = [
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}" role="img">',
            f"<title>{escape(title)}</title>",
            f'<rect x="0" y="0" width="{width}" height="{height}" fill="#ffffff"/>',
            '<defs><marker id="arrow" markerWidth="10" markerHeight="8" refX="9" refY="4" '
            'orient="auto"><path d="M0,0 L10,4 L0,8 z" fill="#444444"/></marker></defs>',
        ]

    def rect(self, x, y, w, h, fill, stroke="#444444", rx=0, dash=False):
        extra = ' stroke-dasharray="5,4"' if dash else ""
        self.parts.append(
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" '
            f'stroke="{stroke}" stroke-width="1"{extra}/>')

    def text(self, x, y, s, size=12, anchor="start", weight="normal", mono=False, fill="#000000"):
        font = MONO if mono else FONT
        self.parts.append(
            f'<text x="{x}" y="{y}" {font} font-size="{size}" text-anchor="{anchor}" '
            f'font-weight="{weight}" fill="{fill}">{escape(s)}</text>')

    def line(self, x1, y1, x2, y2, arrow=True, dash=False):
        extra = ' marker-end="url(#arrow)"' if arrow else ""
        extra += ' stroke-dasharray="5,4"' if dash else ""
        self.parts.append(
            f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="#444444" '
            f'stroke-width="1.5"{extra}/>')

    def box(self, x, y, w, h, fill, lines, size=12, dash=False):
        """A box with a bold first line and plain ones below it."""
        self.rect(x, y, w, h, fill, rx=6, dash=dash)
        for i, s in enumerate(lines):
            mono = s.startswith("$") or s.startswith("/")
            self.text(x + 10, y + 20 + i * (size + 5), s.lstrip("$"), size=size,
                      weight="bold" if i == 0 else "normal", mono=mono)

    def write(self, path):
        with open(path, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            f.write("\n".join(self.parts + ["</svg>"]) + "\n")


def command_path(out):
    s = Svg(980, 600, "The path of one command, from esxcli to the drivers")
    s.text(20, 30, "The path of one command: esxcli korvel fec get -n vmnic4", 16, weight="bold")
    s.box(20, 50, 300, 70, "#eeeeee",
          ["Administrator (or PowerCLI, govc)", "$esxcli korvel fec get -n vmnic4"])
    s.box(20, 160, 300, 110, "#dbe9f6",
          ["esxcli", "finds the korvel namespace in the", "plugin descriptor, checks the options,",
           "runs the command's execute line"])
    s.box(380, 160, 580, 110, "#fff2cc",
          ["Plugin descriptor korvel.xml", "/usr/lib/vmware/esxcli/ext/korvel.xml",
           "written at build time by korvel-descriptor from the command catalogue",
           "(names, options, help, output-spec of the structured lists)"], size=11)
    s.line(320, 215, 378, 215)
    s.text(326, 206, "reads", 11)
    s.line(170, 120, 170, 158)
    s.box(20, 310, 940, 110, "#d9f0d3",
          ["korvelcli (one run, one command)",
           "$/opt/vorka/bin/korvelcli esxcli korvel.fec.get -n 'vmnic4'",
           "opens the six driver channels, fills the device table, finds the command, checks the",
           "port's driver family, sends a fixed-size request buffer, prints one XML document"],
          size=11)
    s.line(60, 270, 60, 308)
    s.text(68, 294, "runs", 11)
    # Back to esxcli: the document and the exit status.
    s.line(200, 308, 200, 272)
    s.text(208, 294, "prints <output><string>text</string></output>, exits with a status;"
           " esxcli shows the text", 11)
    s.text(262, 444, "vmk_MgmtUserInit, vmk_MgmtUserCallbackInvokeInt", 11, mono=True)
    s.text(262, 460, "(callbacks 16 to 19), vmk_MgmtUserDestroy", 11, mono=True)
    s.line(250, 420, 250, 478)
    s.line(720, 420, 720, 478)
    s.box(20, 480, 460, 100, "#e6ddf2",
          ["On an ESXi host", "libvmkmgmt.so, the VMkernel management interface,",
           "the maker's six kernel drivers: tolvn, pirk, marvek,", "solq, marvek-ens, tolvn-ens"],
          size=11)
    s.box(500, 480, 460, 100, "#fde0c5",
          ["On Linux: the simulated host", "libkorvel-simhost.so answers the same three calls,",
           "models the six drivers, keeps its state in host.json;",
           "korvel-sim esxcli stands in for esxcli"], size=11, dash=True)
    s.write(os.path.join(out, "command-path.svg"))


def dump_records(out):
    s = Svg(980, 460, "The records of a debug dump file")
    s.text(20, 30, "A debug dump file: records back to back, no file header, no trailer", 16,
           weight="bold")
    s.text(20, 52, "Example: the EETrack record and two reads of 4096 and 100 bytes,"
           " 4268 bytes in all", 12)
    # The file as a strip; widths not to scale.
    parts = [
        (0, 24, "EETrack record", "header only", "#fff2cc", 150),
        (24, 48, "header", "read 1", "#dbe9f6", 100),
        (48, 4144, "data: 4096 bytes", "as the driver returned them", "#d9f0d3", 330),
        (4144, 4168, "header", "read 2", "#dbe9f6", 100),
        (4168, 4268, "data: 100 bytes", "", "#d9f0d3", 170),
    ]
    x = 40
    for start, end, label, sub, fill, w in parts:
        s.rect(x, 80, w, 60, fill)
        s.text(x + w / 2, 106, label, 12, anchor="middle", weight="bold")
        if sub:
            s.text(x + w / 2, 124, sub, 11, anchor="middle")
        s.text(x, 158, str(start), 11, anchor="middle", mono=True)
        x += w
    s.text(x, 158, "4268", 11, anchor="middle", mono=True)
    s.text(40, 178, "byte offsets in the file (widths not to scale)", 11, fill="#555555")

    # The 24-byte header: six 32-bit little-endian words.
    s.text(20, 218, "Every record starts with a 24-byte header: six 32-bit unsigned words,"
           " little-endian", 13, weight="bold")
    words = [
        ("0", "cluster id", "0x80000001", "cluster read (0 to 255)"),
        ("4", "table id", "EETrack id (0: none)", "table of the read"),
        ("8", "data length", "0", "data bytes that follow"),
        ("12", "start index", "0", "start index of the read"),
        ("16", "reserved", "0", "0"),
        ("20", "reserved", "0", "0"),
    ]
    s.text(40, 262, "EETrack record", 12, weight="bold")
    s.text(40, 302, "cluster record", 12, weight="bold")
    x0, w = 150, 135
    for i, (off, name, eetrack, cluster) in enumerate(words):
        x = x0 + i * w
        s.text(x + w / 2, 238, f"{off}: {name}", 11, anchor="middle", weight="bold")
        s.rect(x, 245, w, 26, "#fff2cc")
        s.text(x + w / 2, 262, eetrack, 11, anchor="middle", mono=eetrack.startswith("0"))
        s.rect(x, 285, w, 26, "#dbe9f6")
        s.text(x + w / 2, 302, cluster, 11, anchor="middle")
    notes = [
        "The EETrack record comes first; then, cluster by cluster in the order of the cluster"
        " table, one record per read,",
        "its header followed by exactly as many data bytes as its data length word says (at"
        " most 4096, one reply's data area).",
        "The file is at most 26214399 bytes, named <vmnic>_<local time>-dump.bin in /scratch/core/;"
        " it is written",
        "under that name plus .partial and takes its own name only when every read succeeded and"
        " all of it is written.",
        "korvel-dumpinfo walks these records: the format carries no checksum, so it can tell a"
        " file cut short or malformed,",
        "but not bytes changed inside a record's data.",
    ]
    for i, n in enumerate(notes):
        s.text(20, 350 + i * 18, n, 12)
    s.write(os.path.join(out, "dump-records.svg"))


def memory_page(s, x, y, w, title, subtitle, rows, row_h=15, first=0):
    """One page as a column of byte ranges: (start, end, label, kind), end inclusive."""
    s.text(x, y - 26, title, 14, weight="bold")
    s.text(x, y - 10, subtitle, 11, fill="#555555")
    cursor = first
    yy = y
    filled = []
    for start, end, label, kind in rows:
        if start > cursor:
            filled.append((cursor, start - 1, "", "skip"))
        filled.append((start, end, label, kind))
        cursor = end + 1
    for start, end, label, kind in filled:
        fill = KINDS[kind][0]
        s.rect(x + 62, yy, w - 62, row_h, fill, stroke="#888888")
        span = f"{start}" if start == end else f"{start}-{end}"
        s.text(x + 56, yy + row_h - 4, span, 10, anchor="end", mono=True)
        s.text(x + 68, yy + row_h - 4, label or "not read", 10,
               fill="#777777" if kind == "skip" else "#000000")
        yy += row_h
    return yy


def legend(s, x, y, kinds):
    for i, k in enumerate(kinds):
        fill, text = KINDS[k]
        s.rect(x, y + i * 18, 14, 12, fill, stroke="#888888")
        s.text(x + 20, y + i * 18 + 11, text, 11)


# SFF-8472 A0h: the identification fields (the module read's decode) and the bytes that tell
# the diagnostics decoder what A2h holds.
SFP_A0 = [
    (0, 0, "Identifier", "id"), (1, 1, "Ext. identifier", "id"), (2, 2, "Connector", "id"),
    (3, 10, "Transceiver codes (compliance bits)", "id"), (11, 11, "Encoding", "id"),
    (12, 12, "Bitrate, nominal (100 MBd)", "id"), (13, 13, "Rate identifier", "id"),
    (14, 19, "Lengths (SMF, OM2, OM1, OM4, OM3) or copper attenuation", "id"),
    (20, 35, "Vendor name", "id"), (36, 36, "Extended compliance", "id"),
    (37, 39, "Vendor OUI", "id"), (40, 55, "Vendor PN", "id"), (56, 59, "Vendor rev", "id"),
    (60, 61, "Laser wavelength or cable compliance", "id"),
    (62, 62, "Fibre Channel speed 2 (compliance)", "id"),
    (63, 63, "Check code of 0-62 (not read)", "skip"),
    (64, 65, "Options", "id"), (66, 67, "BR margin max, min (or bitrate, 250 MBd)", "id"),
    (68, 83, "Vendor SN", "id"), (84, 91, "Date code", "id"),
    (92, 92, "Diagnostic type: b6 monitors, b4 external cal., b3 average", "ctl"),
    (93, 93, "Enhanced options: b7 alarm and warning flags", "ctl"),
]
# SFF-8472 A2h (image offset 256 + N).
SFP_A2 = [
    (0, 7, "Temperature: high/low alarm, high/low warning", "thr"),
    (8, 15, "Supply voltage thresholds", "thr"), (16, 23, "Tx bias thresholds", "thr"),
    (24, 31, "Tx power thresholds", "thr"), (32, 39, "Rx power thresholds", "thr"),
    (56, 75, "Rx power calibration: Rx_PWR(4) to Rx_PWR(0)", "cal"),
    (76, 79, "Tx bias slope, offset", "cal"), (80, 83, "Tx power slope, offset", "cal"),
    (84, 87, "Temperature slope, offset", "cal"), (88, 91, "Voltage slope, offset", "cal"),
    (96, 97, "Temperature (1/256 C)", "mon"), (98, 99, "Supply voltage (100 uV)", "mon"),
    (100, 101, "Tx bias (2 uA)", "mon"), (102, 103, "Tx power (0.1 uW)", "mon"),
    (104, 105, "Rx power (0.1 uW)", "mon"),
    (110, 110, "Status: b7 Tx disable pin, b6 soft Tx disable, b2 Tx fault, b1 Rx LOS", "mon"),
    (112, 113, "Alarm flags", "flag"), (116, 117, "Warning flags", "flag"),
]


def sfp_pages(out):
    s = Svg(980, 620, "SFP memory (SFF-8472): the bytes the decoders read")
    s.text(20, 28, "SFP memory (SFF-8472): the bytes the decoders read", 16, weight="bold")
    s.text(20, 46, "A 512-byte image: A0h at offsets 0-255, A2h at 256-511 (A2h byte N at"
           " offset 256 + N). A 256-byte image is A0h alone: no diagnostics.", 11)
    end_a0 = memory_page(s, 20, 110, 450, "A0h: identification", "bytes 0-255", SFP_A0)
    s.rect(82, end_a0, 388, 15, KINDS["skip"][0], stroke="#888888")
    s.text(76, end_a0 + 11, "94-255", 10, anchor="end", mono=True)
    s.text(88, end_a0 + 11, "not read (95: check code of 64-94)", 10, fill="#777777")
    legend(s, 20, end_a0 + 50, ["id", "ctl", "mon", "cal", "thr", "flag", "skip"])
    end_a2 = memory_page(s, 510, 110, 450, "A2h: diagnostics",
                         "read only when A0h byte 92 bit 6 is set", SFP_A2)
    s.rect(572, end_a2, 388, 15, KINDS["skip"][0], stroke="#888888")
    s.text(566, end_a2 + 11, "118-255", 10, anchor="end", mono=True)
    s.text(578, end_a2 + 11, "not read", 10, fill="#777777")
    s.write(os.path.join(out, "sfp-memory.svg"))


# SFF-8636 lower page (offsets 0-127).
QSFP_LOWER = [
    (0, 0, "Identifier (korvel-sff picks the layout by it)", "ctl"),
    (1, 1, "Revision compliance", "id"),
    (2, 2, "Status: b2 flat memory (no upper pages 01h-03h)", "ctl"),
    (3, 3, "Loss of signal: Rx lanes b0-3, Tx lanes b4-7", "mon"),
    (4, 4, "Tx fault: lanes b0-3", "mon"),
    (5, 5, "Loss of lock: Rx b0-3, Tx b4-7", "mon"),
    (6, 7, "Temperature, voltage flags (high nibbles)", "flag"),
    (9, 14, "Rx power, Tx bias, Tx power flags: a nibble a lane", "flag"),
    (22, 23, "Temperature (1/256 C)", "mon"), (26, 27, "Supply voltage (100 uV)", "mon"),
    (34, 41, "Rx power, lanes 1-4 (0.1 uW)", "mon"), (42, 49, "Tx bias, lanes 1-4 (2 uA)", "mon"),
    (50, 57, "Tx power, lanes 1-4 (0.1 uW)", "mon"),
    (86, 86, "Tx disable: lanes b0-3", "mon"),
    (93, 93, "Power control: b2 high power class enabled", "id"),
]
# Upper page 00h (offsets 128-255).
QSFP_PAGE00 = [
    (128, 128, "Identifier", "id"), (129, 129, "Ext. identifier: power class, CDR", "id"),
    (130, 130, "Connector", "id"), (131, 138, "Compliance codes", "id"),
    (139, 139, "Encoding", "id"), (140, 140, "Bitrate, nominal (100 MBd)", "id"),
    (141, 141, "Ext. rate select compliance", "id"), (142, 146, "Lengths", "id"),
    (147, 147, "Device technology (b7-4: copper from 10)", "id"),
    (148, 163, "Vendor name", "id"), (165, 167, "Vendor OUI", "id"),
    (168, 183, "Vendor PN", "id"), (184, 185, "Vendor rev", "id"),
    (186, 189, "Wavelength, tolerance or copper attenuation", "id"),
    (190, 190, "Max case temperature", "id"), (192, 192, "Extended compliance", "id"),
    (193, 195, "Options", "id"), (196, 211, "Vendor SN", "id"), (212, 219, "Date code", "id"),
    (220, 220, "Monitor types: temperature, voltage, average Rx, Tx power", "ctl"),
    (222, 222, "Bitrate, nominal (250 MBd)", "id"),
]
# Upper page 03h (image offsets 512-639, page byte N at 512 + N - 128).
QSFP_PAGE03 = [
    (128, 135, "Temperature: high/low alarm, high/low warning", "thr"),
    (144, 151, "Supply voltage thresholds", "thr"),
    (176, 183, "Rx power thresholds", "thr"), (184, 191, "Tx bias thresholds", "thr"),
    (192, 199, "Tx power thresholds", "thr"),
]


def qsfp_pages(out):
    s = Svg(1000, 730, "QSFP memory (SFF-8636): the bytes the decoders read")
    s.text(20, 28, "QSFP memory (SFF-8636): the bytes the decoders read", 16, weight="bold")
    s.text(20, 46, "A 640-byte image: lower page 0-127, upper page 00h 128-255, pages 01h and"
           " 02h 256-511 (not read), page 03h 512-639.", 11)
    s.text(20, 62, "A 256-byte image (a flat memory module) has no page 03h: no thresholds.", 11)
    end = memory_page(s, 20, 110, 470, "Lower page", "offsets 0-127", QSFP_LOWER)
    s.rect(82, end, 408, 15, KINDS["skip"][0], stroke="#888888")
    s.text(76, end + 11, "94-127", 10, anchor="end", mono=True)
    s.text(88, end + 11, "not read", 10, fill="#777777")
    legend(s, 20, 540, ["id", "ctl", "mon", "thr", "flag", "skip"])
    end = memory_page(s, 520, 110, 460, "Upper page 00h", "offsets 128-255", QSFP_PAGE00,
                      first=128)
    s.rect(582, end, 398, 15, KINDS["skip"][0], stroke="#888888")
    s.text(576, end + 11, "223-255", 10, anchor="end", mono=True)
    s.text(588, end + 11, "not read (191, 223: check codes)", 10, fill="#777777")
    top = end + 60
    end = memory_page(s, 520, top, 460, "Upper page 03h",
                      "page bytes 128-255 at image offsets 512-639", QSFP_PAGE03, first=128)
    s.rect(582, end, 398, 15, KINDS["skip"][0], stroke="#888888")
    s.text(576, end + 11, "200-255", 10, anchor="end", mono=True)
    s.text(588, end + 11, "not read", 10, fill="#777777")
    s.write(os.path.join(out, "qsfp-memory.svg"))


def layers(out):
    s = Svg(980, 630, "The layers of the sources and what each reads")
    s.text(20, 30, "The layers: data at the bottom of every arrow, code above it", 16, weight="bold")
    s.text(20, 50, "An arrow points at what a layer reads; nothing reads upwards.", 12)
    # The programs.
    s.box(20, 70, 300, 70, "#eeeeee",
          ["korvel-descriptor (tools/)", "writes korvel.xml from the catalogue"], size=11)
    s.box(340, 70, 300, 70, "#eeeeee",
          ["korvelcli (src/frame/main.cpp)", "one start-up for every command"], size=11)
    s.box(660, 70, 300, 70, "#fde0c5",
          ["korvel-sim (sim/)", "esxcli's folders and the drivers'", "sub-commands"],
          size=11, dash=True)
    # The tool's frame and its commands.
    s.box(340, 170, 620, 90, "#d9f0d3",
          ["src/frame: the run and the binding",
           "start-up, output frame (envelope or structured document), options, device table;",
           "command_table.cpp binds each catalogue row to its body; check_status prints a",
           "status; print.cpp and structure_output.cpp write the document"], size=11)
    s.box(340, 290, 620, 90, "#d9f0d3",
          ["Command bodies: src/port, src/package, src/dump, src/module",
           "each reads its replies through typed accessors; the module commands pick a",
           "layout from the module-layout table (identifier, pages, decoder, diagnostics,",
           "lanes) and walk the facts once into a sink: text, report or structure"], size=11)
    s.box(340, 410, 620, 70, "#e6ddf2",
          ["src/channel: channels, request buffers, status as a value",
           "korvel_JudgeStatus gives the result and its message; it prints nothing"], size=11)
    # The data layers.
    s.box(20, 170, 300, 210, "#fff2cc",
          ["src/frame/command_catalogue.h", "constexpr data, no code:",
           "names, options (getopt string and", "required letters derived), families by",
           "feature, host folder, esxcli texts;", "structures.h: the fields of each",
           "structured command's structure", "(descriptor, printer, fill code and",
           "tests all read it)"], size=11)
    s.box(20, 410, 300, 110, "#fff2cc",
          ["platform/korvel_drivers.h", "the family facts: signature, features,",
           "whether it lists ports, its package", "store (size, word, reset); statuses"],
          size=11)
    s.box(340, 510, 620, 70, "#dbe9f6",
          ["vmk_mgmt.h: the three management calls",
           "libvmkmgmt.so on a host; libkorvel-simhost.so (sim/) on Linux"], size=11)
    # Who reads what.
    s.line(170, 140, 170, 168)
    s.line(500, 140, 500, 168)
    s.line(340, 130, 322, 190)
    s.line(700, 142, 300, 168)
    s.line(650, 260, 650, 288)
    s.line(650, 380, 650, 408)
    s.line(650, 480, 650, 508)
    s.line(340, 330, 322, 300)
    s.line(170, 380, 170, 408)
    s.line(340, 440, 322, 450)
    s.line(965, 140, 965, 595, arrow=False, dash=True)
    s.line(965, 595, 170, 595, arrow=False, dash=True)
    s.line(170, 595, 170, 522, dash=True)
    s.text(20, 618, "Dashed: the simulated host, which reads the same catalogue and family"
           " facts and links none of the tool's code.", 11)
    s.write(os.path.join(out, "layers.svg"))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    command_path(out)
    dump_records(out)
    sfp_pages(out)
    qsfp_pages(out)
    layers(out)


if __name__ == "__main__":
    main()
