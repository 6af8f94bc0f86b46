"""inventory_targets.py: a file_sd file from what ansible-inventory --list prints."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "inventory_targets.py")

# As ansible-inventory --list prints an inventory with a child group and a host in two groups.
LISTING = {
    "_meta": {"hostvars": {
        "esx-01": {"ansible_host": "192.0.2.1"},
        "esx-02": {"ansible_host": "esx-02"},
        "esx-03.example.com": {},
        "other": {"ansible_host": "192.0.2.9"},
    }},
    "all": {"children": ["ungrouped", "esxi", "linux"]},
    "esxi": {"hosts": ["esx-01", "esx-02"], "children": ["esxi_lab"]},
    "esxi_lab": {"hosts": ["esx-03.example.com", "esx-01"], "children": ["esxi"]},
    "linux": {"hosts": ["other"]},
}


class InventoryTargets(unittest.TestCase):
    def run_script(self, *args):
        with tempfile.TemporaryDirectory() as tmp:
            listing = os.path.join(tmp, "list.json")
            with open(listing, "w") as f:
                json.dump(LISTING, f)
            out = os.path.join(tmp, "targets.json")
            p = subprocess.run([sys.executable, SCRIPT, "--from-json", listing, *args, out],
                               capture_output=True, text=True, check=False)
            if not os.path.exists(out):
                return p, None
            with open(out) as f:
                return p, json.load(f)

    def test_the_group_and_its_children_in_inventory_order(self):
        p, written = self.run_script()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(written, [
            {"targets": ["esx-01"], "labels": {"__korvel_address": "192.0.2.1"}},
            {"targets": ["esx-02"]},
            {"targets": ["esx-03.example.com"]},
        ])

    def test_an_empty_group_writes_nothing(self):
        p, written = self.run_script("--group", "windows")
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("the group windows has no hosts", p.stderr)
        self.assertIsNone(written)


if __name__ == "__main__":
    unittest.main()
