#!/usr/bin/env bash
# Builds and runs the whole test suite; with --sanitize, under AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own. Installs the test set of packages
# first (scripts/install-deps.sh test: the demo set and what the tests, the fuzzers, the VIB
# and the fleet lab need; nothing to do when they are there).
#
# KORVEL_REQUIRE_ALL=1 (set by CI) fails the run when a test was skipped that only skips for
# want of something on this machine (the real module images in ../shared/eeprom, user
# namespaces to bind the host folders, Debian 11's C library that host_build.old_libc runs the
# host build under, fetched from the machine's Debian mirror); only the skips that are by
# design remain allowed.
# KORVEL_WERROR=ON builds with warnings as errors (also set by CI). KORVEL_JOBS limits the
# parallel jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dir=build
jobs=${KORVEL_JOBS:-$(nproc)} # parallel build and test jobs
flags=(-DKORVEL_TESTS=ON) # a build folder scripts/demo.sh made has them off
# Skipped by design under the sanitizers, in the end-to-end suite and in its second run
# against the host build (host_build.*): the two dumps to the ceiling reallocate 6363 times,
# quadratic under ASan, and the sanitizer runtime's own memory hides korvel-dumpinfo's.
by_design=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags+=(-DKORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  for t in DbgDumpCeiling.ImageOfExactlyTheCeilingIsStoredOneByteMoreIsNot \
           DbgDumpCeiling.ClusterThatNeverEndsStopsAtTheCeiling DumpInfo.MemoryFollowsTheFile; do
    by_design+=("$t" "host_build.$t")
  done
fi
if [ -n "${KORVEL_WERROR:-}" ]; then
  flags+=(-DKORVEL_WERROR="$KORVEL_WERROR")
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
log="$dir/ctest.log"
status=0
if ! ctest --test-dir "$dir" --output-on-failure -j"$jobs" | tee "$log"; then
  status=1
fi
if [ "${KORVEL_REQUIRE_ALL:-}" = 1 ]; then
  # CTest lists each skipped test as "<number> - <name> (Skipped)".
  unexpected=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" |
    grep -vxF -f <(printf '%s\n' "${by_design[@]}" "") || true)
  if [ -n "$unexpected" ]; then
    echo "KORVEL_REQUIRE_ALL=1: these tests were skipped (see their output for why):"
    printf '%s\n' "$unexpected" | sed 's/^/  /'
    status=1
  fi
fi
exit $status
