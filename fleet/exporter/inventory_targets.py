#!/usr/bin/python3
"""Writes a Prometheus file_sd targets file from an Ansible inventory, so that one inventory
serves both the fleet report and the monitoring:

    inventory_targets.py [-i INVENTORY] [--group esxi] OUT.json
    inventory_targets.py --from-json LIST.json [--group esxi] OUT.json

It runs `ansible-inventory --list` (or reads what that printed) and writes one target group
per host of the group (its child groups included), in inventory order: the host's inventory
name as the target, and where the inventory gives it another address (`ansible_host`) the
label `__korvel_address`, which the exporter dials instead of the name (checking the host key
under the name) and Prometheus drops after relabelling. The file is replaced in one rename,
so Prometheus and the exporter never read half of it.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def group_hosts(inventory, group):
    """The hosts of a group and of its children, each once, in inventory order."""
    seen, order = set(), []

    def visit(name, path):
        if name in path:  # a loop of child groups
            return
        entry = inventory.get(name) or {}
        for host in entry.get("hosts", []):
            if host not in seen:
                seen.add(host)
                order.append(host)
        for child in entry.get("children", []):
            visit(child, path | {name})

    visit(group, frozenset())
    return order


def target_groups(inventory, group):
    hostvars = inventory.get("_meta", {}).get("hostvars", {})
    groups = []
    for host in group_hosts(inventory, group):
        address = hostvars.get(host, {}).get("ansible_host")
        entry = {"targets": [host]}
        if isinstance(address, str) and address and address != host:
            entry["labels"] = {"__korvel_address": address}
        groups.append(entry)
    return groups


def write_atomically(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".targets-", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("-i", "--inventory", help="the inventory (default: ansible's own)")
    parser.add_argument("--from-json", metavar="FILE", help="what ansible-inventory --list printed")
    parser.add_argument("--group", default="esxi", help="the group to monitor (default %(default)s)")
    parser.add_argument("out", help="the targets file to write (JSON)")
    args = parser.parse_args(argv)
    if args.from_json:
        with open(args.from_json, encoding="utf-8") as f:
            listing = f.read()
    else:
        command = ["ansible-inventory", "--list"]
        if args.inventory:
            command += ["-i", args.inventory]
        try:
            listing = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            detail = getattr(e, "stderr", "") or str(e)
            sys.exit("inventory_targets.py: ansible-inventory failed: %s" % detail.strip())
    try:
        inventory = json.loads(listing)
    except ValueError as e:
        sys.exit("inventory_targets.py: ansible-inventory printed no JSON: %s" % e)
    groups = target_groups(inventory, args.group)
    if not groups:
        sys.exit("inventory_targets.py: the group %s has no hosts" % args.group)
    write_atomically(args.out, json.dumps(groups, indent=2) + "\n")
    print("%s: %d targets of group %s" % (args.out, len(groups), args.group))
    return 0


if __name__ == "__main__":
    sys.exit(main())
