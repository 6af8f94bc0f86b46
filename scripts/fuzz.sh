#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS (default 30), starting
# from the seed corpus in fuzz/corpus/<harness>. What a run finds is kept in
# build-fuzz/corpus/<harness>; a crash leaves its input in build-fuzz/findings/ and fails the
# script. Run longer with, for example: scripts/fuzz.sh 600, or one harness: scripts/fuzz.sh 600 writer
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
only=${2:-}
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KORVEL_WERROR:+-DKORVEL_WERROR="$KORVEL_WERROR"} >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
mkdir -p build-fuzz/findings
status=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  mkdir -p "build-fuzz/corpus/$name"
  echo "== $name: $seconds s"
  if ! "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$name-" "build-fuzz/corpus/$name" "$seeds" \
      2>"build-fuzz/$name.log"; then
    tail -n 40 "build-fuzz/$name.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "build-fuzz/$name.log" || true
done
exit $status
