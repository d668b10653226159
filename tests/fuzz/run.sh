#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build over its seed corpus for a bounded time:
#   tests/fuzz/run.sh [build folder (build-fuzz)] [seconds per reader program (20)]
#                     [programs at once] [seconds per whole-engine program (5)]
# The reader programs (one per corpus folder) parse without an engine; the whole-engine programs
# (engine-<kind>) share the corpus of their kind and get less time: they spend most of it on
# building the engine and reading their seeds (which they always finish, whatever the time).
# Programs run side by side, as many at once as there are processors (at most 4; the engine
# programs take about 600 MB each), the engine programs first. Each starts from
# tests/fuzz/corpus/<kind>/ (read only: what it finds goes to a scratch corpus in the build
# folder) and stops after its time. A crash, leak, sanitizer report, timeout or out-of-memory
# fails the run; the input that caused it is kept as <build>/fuzz-artifacts/<name>/crash-...
# (or leak-, timeout-, oom-) and named in the log.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-20}
PARALLEL=${3:-$(nproc)}
[ "$PARALLEL" -gt 4 ] && PARALLEL=4
SECONDS_ENGINE=${4:-5}
# The input kinds that also have a whole-engine program.
ENGINE_KINDS="state-chunk preset parameters-json plugin-description-json"
CORPUS=tests/fuzz/corpus
# Freed memory is kept rather than handed back to the system: handing it back (madvise and
# TLB flushes) took more time than the engine programs spent fuzzing.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1:allocator_release_to_os_interval_ms=-1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export BUILD SECONDS_EACH SECONDS_ENGINE CORPUS

# One program: its result line goes to <build>/fuzz-logs/<name>.result.
run_one() {
  local name=$1 kind=${1#engine-} seconds=$SECONDS_EACH
  [ "$name" != "$kind" ] && seconds=$SECONDS_ENGINE
  # fuzz-<name>: a link to the one fuzz program, which takes its target from that name.
  local program="$BUILD/tests/fuzz/fuzz-$name" corpus="$CORPUS/$kind"
  local scratch="$BUILD/fuzz-corpus/$name" artifacts="$BUILD/fuzz-artifacts/$name"
  local log="$BUILD/fuzz-logs/$name.log" result="$BUILD/fuzz-logs/$name.result"
  mkdir -p "$scratch" "$artifacts" "$BUILD/fuzz-logs"
  if [ ! -x "$program" ]; then
    echo "FAILED fuzz $name: no program $program" >"$result"
    return
  fi
  # -timeout: one input may take at most 60 s (a whole-engine input that builds wavetables
  # takes seconds under the sanitizers; a hang still fails); -rss_limit_mb: 2 GiB; inputs up
  # to 64 KiB.
  if "$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$scratch" "$corpus" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no crash" >"$result"
  else
    { echo "FAILED fuzz $name (log $log)"
      grep -E "ERROR: |SUMMARY: |runtime error|Test unit written" "$log" | head -20; } >"$result"
  fi
}
export -f run_one

names=()
for kind in $ENGINE_KINDS; do names+=("engine-$kind"); done
for corpus in "$CORPUS"/*/; do names+=("$(basename "$corpus")"); done
rm -f "$BUILD"/fuzz-logs/*.result

# The targets the program holds must be the ones run here: a target without a corpus folder (or
# a corpus folder without a target) would go unfuzzed without a word.
status=0
registered=$(ZORV_FUZZ_TARGET=list "$BUILD/tests/fuzz/zorv-fuzz" 2>/dev/null | sort)
expected=$(printf '%s\n' "${names[@]}" | sort)
if [ "$registered" != "$expected" ]; then
  echo "FAILED fuzz: the program's targets and the corpus folders differ:"
  diff <(echo "$expected") <(echo "$registered") | sed -n 's/^</  corpus folder without a target:/p; s/^>/  target without a corpus folder:/p'
  status=1
fi
printf '%s\n' "${names[@]}" | xargs -P "$PARALLEL" -I{} bash -c 'run_one "$@"' _ {}

for name in "${names[@]}"; do
  cat "$BUILD/fuzz-logs/$name.result" 2>/dev/null || { echo "FAILED fuzz $name: no result"; status=1; }
  grep -q '^FAILED' "$BUILD/fuzz-logs/$name.result" 2>/dev/null && status=1
done
exit $status
