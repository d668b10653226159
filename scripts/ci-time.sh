#!/usr/bin/env bash
# Measures the test command as CI runs it: clones the committed tree into a temporary folder and
# runs scripts/test.sh there pinned to N processors, then prints each phase's wall time (a phase
# starts at a "== " heading of the test command) and the total.
#
# Usage: scripts/ci-time.sh [--cpus N] [--cold | --cache DIR] [--keep] [--log FILE]
#   --cpus N     processors to pin to (default 2): the first N the process may use
#   --cold       an empty compiler cache (a new machine)
#   --cache DIR  this compiler cache (default: the machine's, as the test command uses it)
#   --keep       keep the clone and its build folders (default: removed at the end)
#   --log FILE   the test command's whole output (default: ci-time.log in the temporary folder,
#                shown at the end; kept when --keep is given)
# The test command's exit status is this script's. Run it on an otherwise idle machine: the
# figures are wall times.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

cpus=2
cache=${CCACHE_DIR:-$HOME/.cache/zorv-ccache}
cold=0
keep=0
log=
while [ $# -gt 0 ]; do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --cold) cold=1; shift ;;
    --cache) cache=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --log) log=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "ci-time.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || { echo "ci-time.sh: --cpus takes a whole number" >&2; exit 2; }

# The first N processors this process may run on.
available=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
IFS=, read -r -a all <<<"$available"
[ "$cpus" -le "${#all[@]}" ] || { echo "ci-time.sh: only ${#all[@]} processors here" >&2; exit 2; }
pinned=$(IFS=,; echo "${all[*]:0:$cpus}")

work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-ci-time.XXXXXX")
cleanup() { if [ "$keep" -eq 0 ]; then rm -rf "$work"; else echo "kept: $work"; fi; }
trap cleanup EXIT
[ -n "$log" ] || log=$work/ci-time.log
if [ "$cold" -eq 1 ]; then cache=$work/ccache; fi
mkdir -p "$cache"

git clone -q "$ROOT" "$work/zorv"
commit=$(git -C "$work/zorv" rev-parse --short HEAD)
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "ci-time: commit $commit, processors $pinned of $(nproc --all) ($model), compiler cache $cache$([ "$cold" -eq 1 ] && echo ' (empty)')"

# Every line of output with the seconds since the start in front; the phases come from those.
start=$(date +%s)
set +e
(cd "$work/zorv" && CI=true CCACHE_DIR=$cache taskset -c "$pinned" bash scripts/test.sh 2>&1) |
  while IFS= read -r line; do printf '%s\t%s\n' "$(( $(date +%s) - start ))" "$line"; done >"$log"
status=${PIPESTATUS[0]}
set -e
total=$(( $(date +%s) - start ))

echo "phase times (wall, s):"
awk -F'\t' -v total="$total" '
  BEGIN { name = "setup"; at = 0 }
  /^[0-9]+\t== / && $2 !~ /^== (Took|Failed|RealtimeSanitizer step|ThreadSanitizer part|Removed|[0-9]+ MiB free)/ {
    if (name != "") printf "  %6d  %s\n", $1 - at, name
    name = substr($2, 4); at = $1
  }
  END { if (name != "") printf "  %6d  %s\n", total - at, name }' "$log"
printf '  %6d  total (%d min %d s), exit status %d\n' "$total" $((total / 60)) $((total % 60)) "$status"
echo "tests:"
grep -E 'tests passed|tests failed' "$log" | cut -f2 | sed 's/^/  /' || true
if [ "$keep" -eq 1 ] || [ "$log" != "$work/ci-time.log" ]; then echo "log: $log"; fi
exit "$status"
