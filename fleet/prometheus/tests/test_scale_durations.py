"""The lab's copy of the alert rules (scale-durations.py) differs from korvel-alerts.yml in
its durations only, each divided by the factor; and the cases where a duration hides."""
import difflib
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
RULES = os.path.join(HERE, "..", "korvel-alerts.yml")
SCRIPT = os.path.join(HERE, "..", "scale-durations.py")
_source = importlib.util.spec_from_file_location("scale_durations", SCRIPT)
scale_durations = importlib.util.module_from_spec(_source)
_source.loader.exec_module(scale_durations)

# Seconds per unit, written here again rather than taken from the script under test.
SECONDS = {"ms": 0.001, "s": 1, "m": 60, "h": 3600, "d": 86400, "w": 604800, "y": 31536000}
TOKENS = re.compile(r"\d+(?:\.\d+)?(?:(?:ms|[smhdwy])\d*)*|\w+|\S")


def seconds(token):
    """A duration token's seconds, a plain number as itself, None for anything else."""
    if re.fullmatch(r"\d+(?:\.\d+)?", token):
        return float(token)
    parts = re.findall(r"(\d+)(ms|[smhdwy])", token)
    if parts and "".join(n + u for n, u in parts) == token:
        return sum(int(n) * SECONDS[u] for n, u in parts)
    return None


class LabCopy(unittest.TestCase):
    def test_only_the_durations_differ_each_divided_by_the_factor(self):
        factor = 4320
        with open(RULES, encoding="utf-8") as f:
            original = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "lab.yml")
            subprocess.run([sys.executable, SCRIPT, str(factor), RULES, out], check=True)
            with open(out, encoding="utf-8") as f:
                copy = f.read()
        a, b = TOKENS.findall(original), TOKENS.findall(copy)
        changed = 0
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
            if op == "equal":
                continue
            self.assertEqual((op, i2 - i1), ("replace", j2 - j1), (a[i1:i2], b[j1:j2]))
            for x, y in zip(a[i1:i2], b[j1:j2]):
                before, after = seconds(x), seconds(y)
                self.assertIsNotNone(before, "%r became %r" % (x, y))
                self.assertIsNotNone(after, "%r became %r" % (x, y))
                self.assertAlmostEqual(after, before / factor, delta=0.0006, msg="%r became %r" % (x, y))
                changed += 1
        # Every rule's `for:`, the ranges ([24h] twice), and a day in seconds twice.
        rules = yaml.safe_load(original)["groups"][0]["rules"]
        self.assertEqual(changed, len(rules) + 4)
        lab = yaml.safe_load(copy)["groups"][0]["rules"]
        self.assertEqual([r["alert"] for r in lab], [r["alert"] for r in rules])
        self.assertEqual([r["labels"] for r in lab], [r["labels"] for r in rules])

    def test_where_durations_stand(self):
        cases = (
            ("for: 1h30m", 2, "for: 45m"),
            ("rate(x[5m])", 300, "rate(x[1s])"),
            ("max_over_time(x[1h:5m])", 60, "max_over_time(x[1m:5s])"),
            ("x offset 1d", 86400, "x offset 1s"),
            ("for: 10m", 1e9, "for: 1ms"),  # never zero
            ("predict_linear(x[24h], 14 * 86400)", 4320, "predict_linear(x[20s], 14 * 20)"),
            ("for 10 minutes, 186400 or 86400.5 or x86400", 10, "for 10 minutes, 186400 or 86400.5 or x86400"),
            ('summary: "lane {{ $labels.lane }} at 5m"', 10, 'summary: "lane {{ $labels.lane }} at 5m"'),
        )
        for text, factor, want in cases:
            self.assertEqual(scale_durations.scale(text, factor), want, text)

    def test_a_bad_factor_is_refused(self):
        for factor in ("0", "-2", "fast"):
            p = subprocess.run([sys.executable, SCRIPT, factor, RULES, os.devnull],
                               capture_output=True, text=True, check=False)
            self.assertNotEqual(p.returncode, 0, factor)
            self.assertIn("FACTOR must be a positive number", p.stderr)


if __name__ == "__main__":
    unittest.main()
