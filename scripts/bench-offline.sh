#!/usr/bin/env bash
# Benchmark of the offline readers: korvel-sff's text and JSON over 1, 30 and 300 module
# images (time per image, and peak memory, which must not grow with the number of files),
# and korvel-dumpinfo's text and JSON over dump files of the largest size, and how fast it
# refuses files larger than any dump (a 64 MiB file, an 8 GB sparse one).
# A measurement, not a test: it prints figures and checks nothing.
#
#   scripts/bench-offline.sh [BUILD_DIR] [RUNS]      (defaults: build, 7)
#
# The module images are the real ones beside the repository (../shared/eeprom), or those in
# KORVEL_EEPROM_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target korvel-sff korvel-dumpinfo >/dev/null
fi
images=${KORVEL_EEPROM_DIR:-../shared/eeprom}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

decimals=4
# shellcheck source=bench-measure.sh
source scripts/bench-measure.sh

row() { printf '%-52s %9s %10s %s\n' "$@"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
row "run" "seconds" "peak KiB" ""

# 300 files: the real images in turn, each file a copy of its own.
mapfile -t real < <(ls "$images"/*.bin)
files=()
for i in $(seq 0 299); do
  cp "${real[i % ${#real[@]}]}" "$work/m$i.bin"
  files+=("$work/m$i.bin")
done
# The 300 files ten times over: 3000 decodes in one run, so that the time per image is not
# lost in the process start.
many=()
for _ in $(seq 10); do many+=("${files[@]}"); done
declare -A seconds
for n in 1 30 300 3000; do
  for form in text json; do
    flag=()
    [ "$form" = json ] && flag=(--json)
    read -r s k < <(best "$build/korvel-sff" "${flag[@]}" "${many[@]:0:n}")
    seconds[$form$n]=$s
    row "korvel-sff $form, $n images" "$s" "$k"
  done
done
awk -v t1="${seconds[text1]}" -v tn="${seconds[text3000]}" -v j1="${seconds[json1]}" \
  -v jn="${seconds[json3000]}" 'BEGIN{
  t = (tn - t1) / 2999 * 1e6; j = (jn - j1) / 2999 * 1e6
  printf "korvel-sff per image (3000 decodes less 1): text %.1f us, json %.1f us, ratio %.2f\n", t, j, j / t }'

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def header(cluster, table, length, start):
    return struct.pack("<6I", cluster, table, length, start, 0, 0)
ceiling = 26214399
# The largest dump of full reads: one table of SW read 4096 bytes at a time.
with open(work + "/full.bin", "wb") as f:
    f.write(header(0x80000001, 1, 0, 0))
    reads = (ceiling - 24) // (24 + 4096)
    data = bytes(range(256)) * 16
    for i in range(reads):
        f.write(header(0, 0, 4096, i * 4096) + data)
# The most tables a dump can name: empty reads, each of a pair not seen before.
with open(work + "/tables.bin", "wb") as f:
    f.write(header(0x80000001, 1, 0, 0))
    reads = (ceiling - 24) // 24
    f.write(b"".join(header(i % 256, i // 256, 0, i) for i in range(reads)))
PY
for file in full tables; do
  what="6362 reads of 4096 bytes"
  [ "$file" = tables ] && what="1092265 distinct tables"
  read -r t k < <(best "$build/korvel-dumpinfo" "$work/$file.bin")
  row "korvel-dumpinfo text, $what" "$t" "$k"
  read -r j k < <(best "$build/korvel-dumpinfo" --json "$work/$file.bin")
  row "korvel-dumpinfo --json, the same file" "$j" "$k"
  awk -v t="$t" -v j="$j" 'BEGIN{printf "  ratio json / text: %.2f\n", j / t}'
done
# Larger than any dump, records that fit the layout from the start: distinct tables, then
# empty reads to 64 MiB; an EETrack record and a hole to 8 GB.
cp "$work/tables.bin" "$work/64m.bin"
truncate -s 64M "$work/64m.bin"
head -c 24 "$work/tables.bin" >"$work/8g.bin"
truncate -s 8G "$work/8g.bin"
read -r s k < <(best "$build/korvel-dumpinfo" "$work/64m.bin")
row "korvel-dumpinfo, a 64 MiB file (refused)" "$s" "$k"
read -r s k < <(best "$build/korvel-dumpinfo" "$work/8g.bin")
row "korvel-dumpinfo, an 8 GB sparse file (refused)" "$s" "$k"
