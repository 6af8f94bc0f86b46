#!/usr/bin/env python3
"""Rewrites the example blocks of README.md and docs/*.md with what the tools print now.

    scripts/gen-doc-examples.py [--check] [--no-build] [--build-dir DIR] [FILE.md ...]

An example block is a fenced code block right below one or more marker lines, one command
each, run from the repository root as a reader would run it:

    <!-- example: build/korvel-sim esxcli korvel fec list -->
    ```
    $ build/korvel-sim esxcli korvel fec list
    ...what it printed...
    ```

The block becomes "$ COMMAND" and what the command printed (standard output and error, as a
terminal shows them), command after command. Each block runs against a fresh simulated demo
host: HOME is a new folder (so ~/.local/state/korvel-simhost/host.json is written on first
use, as in the README), that folder is shown as "~", and files written under build/ stay
there. A command that fills a placeholder, not a tool, may follow a pipe (`| head -20`).
Commands that read the real module images of ../shared/eeprom are run when those are there
and otherwise left as they are (said on standard error).

--adopt marks the unmarked blocks of the FILEs given that show commands of the tools (their
first line "$ build/korvel-..." or "$ korvel-..."): each "$ " line becomes a marker (a
trailing "# comment" dropped, build/ put before a bare korvel-...), and the block is then
rewritten as any other; for a block written by hand, or brought in by a merge.

Without --check the files are rewritten in place; with --check nothing is written, and the
exit status is 1 with a diff when a block differs from what the tools print now. The tools
are built first (korvelcli, korvel-sim, the plugin descriptor, korvel-sff, korvel-dumpinfo)
unless --no-build says they are.
"""

import argparse
import difflib
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = re.compile(r"^<!-- example: (.*) -->$")
FENCE = re.compile(r"^```")
TARGETS = ["korvelcli", "korvel-sim", "korvel_descriptor", "korvel-sff", "korvel-dumpinfo"]
# A command runs for at most this long: an example that hangs is a failure, not a wait.
TIMEOUT = 60


class Block:
    def __init__(self, commands, fence_line, first, last):
        self.commands = commands  # the marker lines' commands
        self.fence = fence_line  # the opening fence as written (```sh, ```)
        self.first = first  # index of the first content line
        self.last = last  # index of the closing fence


def find_blocks(lines, name):
    blocks = []
    i = 0
    while i < len(lines):
        commands = []
        while i < len(lines) and MARKER.match(lines[i]):
            commands.append(MARKER.match(lines[i]).group(1))
            i += 1
        if not commands:
            i += 1
            continue
        if i >= len(lines) or not FENCE.match(lines[i]):
            sys.exit(f"{name}:{i + 1}: an example marker must stand right above a ``` block")
        start = i
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            i += 1
        if i >= len(lines):
            sys.exit(f"{name}:{start + 1}: the example block is never closed")
        blocks.append(Block(commands, lines[start], start + 1, i))
        i += 1
    return blocks


ADOPTABLE = re.compile(r"^\$ (build/)?korvel-")


def adopt_blocks(lines):
    """Puts markers above the unmarked blocks that show commands of the tools."""
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        marked = out and MARKER.match(out[-1])
        if FENCE.match(line) and not marked and i + 1 < len(lines) and ADOPTABLE.match(lines[i + 1]):
            end = i + 1
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            for content in lines[i + 1:end]:
                if content.startswith("$ "):
                    command = re.sub(r"\s+#.*$", "", content[2:]).strip()
                    if command.startswith("korvel-"):
                        command = "build/" + command
                    out.append(f"<!-- example: {command} -->")
            out.extend(lines[i:end + 1])
            i = end + 1
            continue
        if FENCE.match(line):
            # Skip over any other block whole, so that its lines are never taken for fences.
            end = i + 1
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            out.extend(lines[i:end + 1])
            i = end + 1
            continue
        out.append(line)
        i += 1
    return out


def run_block(block, build_dir, real_images):
    """The block's new lines, or None when it needs what this machine lacks."""
    if any("../shared/eeprom" in c for c in block.commands) and not real_images:
        return None
    with tempfile.TemporaryDirectory(prefix="korvel-doc-") as tmp:
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        env = {k: v for k, v in os.environ.items()
               if k not in ("KORVEL_SIMHOST", "XDG_STATE_HOME")}
        env.update(HOME=home, TZ="UTC", LC_ALL="C.UTF-8", COLUMNS="80")
        # build/ and ../shared as from the repository root, whichever build folder is used.
        repo = os.path.join(tmp, "repo")
        os.mkdir(repo)
        os.symlink(build_dir, os.path.join(repo, "build"))
        for entry in os.listdir(ROOT):
            if entry != "build":
                os.symlink(os.path.join(ROOT, entry), os.path.join(repo, entry))
        os.symlink(os.path.join(os.path.dirname(ROOT), "shared"), os.path.join(tmp, "shared"))
        out = []
        for command in block.commands:
            out.append(f"$ {command}")
            try:
                proc = subprocess.run(["bash", "-c", command], cwd=repo, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                sys.exit(f"example '{command}' ran longer than {TIMEOUT} s")
            if proc.returncode in (126, 127):
                sys.exit(f"example '{command}' could not be run:\n"
                         + proc.stdout.decode(errors="replace"))
            text = proc.stdout.decode("utf-8", errors="replace")
            text = text.replace(home, "~").replace(repo + "/", "")
            out.extend(text.splitlines())
        return out


def regenerate(path, build_dir, real_images, adopt):
    with open(path, encoding="utf-8") as f:
        old = f.read().split("\n")
    new = adopt_blocks(old) if adopt else list(old)
    # From the last block up, so that the earlier blocks' line numbers hold.
    for block in reversed(find_blocks(new, path)):
        lines = run_block(block, build_dir, real_images)
        if lines is None:
            print(f"{os.path.relpath(path, ROOT)}: left as it is (no ../shared/eeprom): "
                  f"{block.commands[0]}", file=sys.stderr)
            continue
        new[block.first:block.last] = lines
    return old, new


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true", help="write nothing; fail on a difference")
    ap.add_argument("--no-build", action="store_true", help="the tools are built already")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    ap.add_argument("--adopt", action="store_true",
                    help="mark the unmarked blocks of the FILEs that show the tools' commands")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    if args.adopt and (args.check or not args.files):
        ap.error("--adopt rewrites the FILEs it is given, without --check")
    files = [os.path.abspath(f) for f in args.files] or (
        [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))))
    if not args.no_build:
        subprocess.run(["cmake", "--build", build_dir, "--target"] + TARGETS, check=True,
                       stdout=subprocess.DEVNULL)
    real_images = os.path.isdir(os.path.join(os.path.dirname(ROOT), "shared", "eeprom"))
    status = 0
    blocks = 0
    for path in files:
        old, new = regenerate(path, build_dir, real_images, args.adopt)
        blocks += len(find_blocks(new, path))
        if new == old:
            continue
        name = os.path.relpath(path, ROOT)
        if args.check:
            status = 1
            sys.stdout.writelines(difflib.unified_diff(
                [l + "\n" for l in old], [l + "\n" for l in new], f"{name} (committed)",
                f"{name} (what the tools print now)"))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(new))
            print(f"rewrote the examples of {name}")
    if args.check:
        if status:
            print("The examples above differ from what the tools print now; "
                  "scripts/gen-doc-examples.py rewrites them.")
        else:
            print(f"{blocks} example blocks in {len(files)} documents match the tools")
    return status


if __name__ == "__main__":
    sys.exit(main())
