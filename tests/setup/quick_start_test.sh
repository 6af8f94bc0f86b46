#!/usr/bin/env bash
# Every command of the README's quick start runs, as a reader would run it from a fresh
# clone after scripts/demo.sh: from the repository root, against the default simulated host
# of a new HOME, with nothing from beside the clone (the real module images in ../shared are
# test fixtures, not the quick start's). The fleet lab's line is the fleet suite's to run.
#
#   quick_start_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
if [ "$(id -u)" -ne 0 ] && ! unshare -Ur true 2>/dev/null; then
  echo "SKIP: the debug dump binds its folder at /scratch/core: needs root or user namespaces"
  exit 77
fi

# The lines of the sh blocks between "## Quick start" and the next section.
mapfile -t lines < <(awk '
  /^## / { in_section = ($0 == "## Quick start") }
  in_section && /^```/ { in_block = !in_block && ($0 == "```sh"); next }
  in_section && in_block && NF { print }
' "$src/README.md")
[ ${#lines[@]} -ge 8 ] || fail "found only ${#lines[@]} quick start commands in README.md"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/repo"
for entry in "$src"/* "$src"/.[!.]*; do
  [ "$(basename "$entry")" = build ] || ln -s "$entry" "$work/repo/"
done
ln -s "$(realpath "$build")" "$work/repo/build"

ran=0
for line in "${lines[@]}"; do
  case "$line" in
    *../shared*) fail "the quick start reads from beside the clone: $line" ;;
    fleet/lab/*)
      echo "not run here (the fleet suite runs the lab): $line"
      continue
      ;;
  esac
  echo "\$ $line"
  status=0
  out=$(cd "$work/repo" && env -u KORVEL_SIMHOST -u XDG_STATE_HOME HOME="$work/home" \
    bash -c "set -o pipefail; $line" 2>&1 </dev/null) || status=$?
  printf '%s\n' "$out" | head -5
  [ $status -eq 0 ] || fail "exit status $status: $line"$'\n'"$out"
  ran=$((ran + 1))
done
echo "PASS: $ran quick start commands ran"
