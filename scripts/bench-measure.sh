# Sourced by the benchmark scripts. They set $work (a scratch folder), $runs and $decimals
# (of the seconds printed), and may define before_run, called before each timed run.

# Seconds (wall clock) and peak resident KiB of one command, the largest of its processes:
# "secs kib". /usr/bin/time gives the memory; without it, getrusage in a tiny wrapper does.
measure() {
  local start end kib
  if declare -F before_run >/dev/null; then
    before_run
  fi
  start=$(date +%s%N)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -q -f "%M" -o "$work/time" "$@" >/dev/null 2>&1 || true
  else
    python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
' "$@" >"$work/time"
  fi
  end=$(date +%s%N)
  kib=$(tail -1 "$work/time")
  awk -v ns=$((end - start)) -v k="$kib" -v d="$decimals" 'BEGIN{printf "%.*f %s\n", d, ns / 1e9, k}'
}

# Best time over $runs runs, and the peak memory of that run.
best() {
  local line best_line=""
  for _ in $(seq "$runs"); do
    line=$(measure "$@")
    if [ -z "$best_line" ] || awk -v a="${line% *}" -v b="${best_line% *}" 'BEGIN{exit !(a<b)}'; then
      best_line=$line
    fi
  done
  echo "$best_line"
}
