#!/usr/bin/env bash
# Benchmark of korvel.debug.fw.dump on the simulated host: the time and peak memory of dumps
# of growing size up to the largest the 26214399-byte ceiling lets be stored (the image grows by
# one reallocation per record, so the time must grow in line with the size), and dd writing the
# same number of bytes; then korvel-dumpinfo on its worst cases, files of the largest size
# made of empty reads of distinct cluster and table pairs (against cat reading the same file),
# and of pairs aimed at one stretch of a table hashed without a key. The machine's load
# average is printed before and after, as the figures depend on it.
# A measurement, not a test: it prints figures and checks nothing.
#
#   scripts/bench-dump.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cmake --build "$build" --target korvelcli korvel-sim korvel-dumpinfo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state=$work/host.json
sim() { "$build/korvel-sim" --state "$state" "$@"; }

decimals=3
# A dump whose name is taken waits for the next second: each run starts with no dumps.
before_run() { rm -f "$work"/host.dumps/*; }
# shellcheck source=bench-measure.sh
source scripts/bench-measure.sh

dump() { sim esxcli korvel debug fw dump -n vmnic2 -c "$1"; }

sim init --force >/dev/null
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %9s %12s %10s\n' "run" "seconds" "bytes" "peak KiB"

read -r s k < <(best "$build/korvel-sim" --state "$state" esxcli korvel debug fw dump -n vmnic2 -c DCB)
printf '%-44s %9s %12s %10s\n' "dump of one small cluster (fixed cost)" "$s" 348 "$k"

for bytes in 3276800 6553600 13107200 26000000; do
  sim dump set vmnic2 --long "SW=$bytes" >/dev/null
  read -r s k < <(best "$build/korvel-sim" --state "$state" esxcli korvel debug fw dump -n vmnic2 -c SW)
  file=$(ls -S "$work"/host.dumps/* | head -1)
  printf '%-44s %9s %12s %10s\n' "dump of a ${bytes}-byte table, stored" "$s" "$(stat -c %s "$file")" "$k"
  rm -f "$work"/host.dumps/*
done

# The largest dump that is stored: DCB's one table made so long that the EETrack record and its
# reads (6363, the last of 2911 bytes) fill the ceiling to the byte.
sim dump set vmnic2 --long none >/dev/null
ceiling=26214399
largest=$(( ceiling - 24 - 6363 * 24 ))
sim dump set vmnic2 --long "DCB=$largest" >/dev/null
read -r s k < <(best "$build/korvel-sim" --state "$state" esxcli korvel debug fw dump -n vmnic2 -c DCB)
file=$(ls -S "$work"/host.dumps/* | head -1)
printf '%-44s %9s %12s %10s\n' "dump of a ${largest}-byte table, the largest" "$s" "$(stat -c %s "$file")" "$k"
rm -f "$work"/host.dumps/*

read -r s k < <(best dd if=/dev/zero of="$work/dd.bin" bs="$ceiling" count=1)
printf '%-44s %9s %12s %10s\n' "dd, the same bytes in one write" "$s" "$ceiling" "$k"
read -r s k < <(best dd if=/dev/zero of="$work/dd.bin" bs=4120 count=6363)
printf '%-44s %9s %12s %10s\n' "dd, about the same bytes in 4120-byte writes" "$s" "$(( 6363 * 4120 ))" "$k"

python3 - "$work/crafted.bin" <<'PY'
import struct, sys
reads = (26214399 - 24) // 24
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<6I", 0x80000001, 1, 0, 0, 0, 0))
    f.write(b"".join(struct.pack("<6I", i % 256, i // 256, 0, i, 0, 0) for i in range(reads)))
PY
crafted=$(stat -c %s "$work/crafted.bin")
read -r s k < <(best "$build/korvel-dumpinfo" "$work/crafted.bin")
printf '%-44s %9s %12s %10s\n' "korvel-dumpinfo, 1092265 distinct tables" "$s" "$crafted" "$k"
read -r s k < <(best "$build/korvel-dumpinfo" --json "$work/crafted.bin")
printf '%-44s %9s %12s %10s\n' "korvel-dumpinfo --json, the same file" "$s" "$crafted" "$k"
read -r s k < <(best cat "$work/crafted.bin")
printf '%-44s %9s %12s %10s\n' "cat, the same file" "$s" "$crafted" "$k"

# The same size, every pair aimed at one stretch of 1024 slots of a table hashed without a
# key: ((k * 0x9e3779b97f4a7c15) >> 32) & 0x1fffff < 1024 for k = cluster << 32 | table. Such
# k recur at a few fixed gaps, so the walk learns them and steps from hit to hit.
python3 - "$work/colliding.bin" <<'PY'
import struct, sys
def hit(k):
    return (((k * 0x9e3779b97f4a7c15) & (2**64 - 1)) >> 32) & 0x1fffff < 1024
reads = (26214399 - 24) // 24
keys, k = [], 0
while len(keys) < 64:
    if hit(k):
        keys.append(k)
    k += 1
gaps = sorted({b - a for a, b in zip(keys, keys[1:])})
while len(keys) < reads:
    last = keys[-1]
    step = next((d for d in gaps if hit(last + d)), None)
    if step is None:
        step = 1
        while not hit(last + step):
            step += 1
        gaps = sorted(set(gaps) | {step})
    keys.append(last + step)
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<6I", 0x80000001, 1, 0, 0, 0, 0))
    f.write(b"".join(struct.pack("<6I", k >> 32, k & 0xffffffff, 0, i, 0, 0)
                     for i, k in enumerate(keys[:reads])))
PY
colliding=$(stat -c %s "$work/colliding.bin")
read -r s k < <(best "$build/korvel-dumpinfo" "$work/colliding.bin")
printf '%-44s %9s %12s %10s\n' "korvel-dumpinfo, 1092265 colliding tables" "$s" "$colliding" "$k"
read -r s k < <(best "$build/korvel-dumpinfo" --json "$work/colliding.bin")
printf '%-44s %9s %12s %10s\n' "korvel-dumpinfo --json, the same file" "$s" "$colliding" "$k"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
