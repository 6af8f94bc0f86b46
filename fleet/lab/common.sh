# Shared by the lab's scripts: where things are, and what each host is called.
# The lab's folder (KORVEL_LAB_DIR) holds everything the lab makes outside its namespaces.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KORVEL_BUILD_DIR:-$repo/build}
lab=${KORVEL_LAB_DIR:-$build/fleet-lab}
case $lab in /*) ;; *) lab=$PWD/$lab ;; esac
# The lab's private network; only ever configured inside the lab's own namespaces.
subnet_prefix=10.203
controller_addr=$subnet_prefix.0.2

host_name() { printf 'esx-%03d' "$1"; }
host_addr() { echo "$subnet_prefix.$(($1 / 200 + 1)).$(($1 % 200 + 10))"; }

# A process's start time (field 22 of /proc/PID/stat), so a recorded pid is only ever
# signalled while it still names the process the lab started.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}
