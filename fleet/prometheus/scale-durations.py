#!/usr/bin/python3
"""Writes a copy of alert rules with every duration divided by one factor, for a lab that
must show in a minute what production shows in days:

    scale-durations.py FACTOR RULES_IN RULES_OUT

The durations are the `for:` values, the range and subquery durations in brackets ([24h],
[1h:5m]), offsets, and the literal 86400 (a day in seconds, as predict_linear's horizon and
the days a description computes are written). Nothing else in the file changes: the copy
is the same text with those tokens replaced, each by its value divided by FACTOR, rounded
to the millisecond (at least 1ms).
"""
import re
import sys

UNITS = (("y", 365 * 86400000), ("w", 7 * 86400000), ("d", 86400000), ("h", 3600000),
         ("m", 60000), ("s", 1000), ("ms", 1))
_UNIT_MS = dict(UNITS)
# One Prometheus duration: 1h30m, 24h, 500ms.
DURATION = r"(?:\d+(?:ms|[ywdhms]))+"
_PART = re.compile(r"(\d+)(ms|[ywdhms])")
# Where durations stand: after `for:`, inside brackets, after `offset`; and a day in seconds.
TOKEN = re.compile(
    r"(?P<for>(?<=\bfor: )%(d)s\b)"
    r"|(?P<range>(?<=\[)%(d)s(?=[\]:]))"
    r"|(?P<step>(?<=:)%(d)s(?=\]))"
    r"|(?P<offset>(?<=\boffset )%(d)s\b)"
    r"|(?P<day>(?<![\w.])86400(?![\w.]))" % {"d": DURATION}
)


def duration_ms(text):
    """Milliseconds of a Prometheus duration."""
    return sum(int(n) * _UNIT_MS[u] for n, u in _PART.findall(text))


def format_ms(ms):
    """The shortest duration text for a number of milliseconds."""
    if ms == 0:
        return "0s"
    out = []
    for unit, size in UNITS:
        if ms >= size:
            out.append("%d%s" % (ms // size, unit))
            ms %= size
    return "".join(out)


def scaled(match, factor):
    text = match.group(0)
    if match.lastgroup == "day":
        value = 86400 / factor
        return ("%.3f" % value).rstrip("0").rstrip(".")
    return format_ms(max(1, round(duration_ms(text) / factor)))


def scale(text, factor):
    return TOKEN.sub(lambda m: scaled(m, factor), text)


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: scale-durations.py FACTOR RULES_IN RULES_OUT")
    try:
        factor = float(argv[1])
    except ValueError:
        factor = 0
    if not factor > 0:
        sys.exit("scale-durations.py: FACTOR must be a positive number, not %r" % argv[1])
    with open(argv[2], encoding="utf-8") as f:
        text = f.read()
    with open(argv[3], "w", encoding="utf-8") as f:
        f.write(scale(text, factor))


if __name__ == "__main__":
    main(sys.argv)
