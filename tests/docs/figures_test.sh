#!/usr/bin/env bash
# The SVG files in docs/figures are exactly what make-figures.py writes, and each is in a
# document of the docs that a reader finds it from.
#
#   figures_test.sh PYTHON3 FIGURES_DIR
set -euo pipefail
python3=$1
dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$python3" "$dir/make-figures.py" "$out"
status=0
for f in "$out"/*.svg; do
  name=$(basename "$f")
  if ! cmp -s "$f" "$dir/$name"; then
    echo "FAIL: docs/figures/$name differs from what make-figures.py writes (run it again):"
    diff -u "$dir/$name" "$f" | head -20 || true
    status=1
  fi
  if ! grep -rqF "figures/$name" "$dir/../../README.md" "$dir/.."/*.md; then
    echo "FAIL: no document links docs/figures/$name"
    status=1
  fi
done
for f in "$dir"/*.svg; do
  [ -e "$out/$(basename "$f")" ] || { echo "FAIL: make-figures.py no longer writes $f"; status=1; }
done
[ $status -eq 0 ] && echo "PASS: $(ls "$out" | wc -l) figures"
exit $status
