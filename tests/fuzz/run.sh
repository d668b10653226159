#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build over its seed corpus for a bounded time:
#   tests/fuzz/run.sh [build folder (build-fuzz)] [seconds per program (20)]
# Each program starts from tests/fuzz/corpus/<name>/ (read only: what it finds goes to a scratch
# corpus in the build folder) and stops after the given time. A crash, leak, sanitizer report,
# timeout or out-of-memory fails the run; the input that caused it is kept as
# <build>/fuzz-artifacts/<name>/crash-... (or leak-, timeout-, oom-) and named in the log.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-20}
CORPUS=tests/fuzz/corpus
# Freed memory is kept rather than handed back to the system: handing it back (madvise and
# TLB flushes) took more time than the engine programs spent fuzzing.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1:allocator_release_to_os_interval_ms=-1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for corpus in "$CORPUS"/*/; do
  name=$(basename "$corpus")
  program="$BUILD/tests/fuzz/fuzz-$name"
  if [ ! -x "$program" ]; then
    echo "fuzz: no program for corpus $name ($program)"
    status=1
    continue
  fi
  scratch="$BUILD/fuzz-corpus/$name"
  artifacts="$BUILD/fuzz-artifacts/$name"
  mkdir -p "$scratch" "$artifacts"
  log="$BUILD/fuzz-logs/$name.log"
  mkdir -p "$(dirname "$log")"
  # -timeout: one input may take at most 60 s (a whole-engine input that builds wavetables takes
  # seconds under the sanitizers; a hang still fails); -rss_limit_mb: 2 GiB; inputs up to 64 KiB.
  if "$program" -max_total_time="$SECONDS_EACH" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$scratch" "$corpus" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no crash"
  else
    status=1
    echo "fuzz $name: FAILED (log $log)"
    grep -E "ERROR: |SUMMARY: |runtime error|Test unit written" "$log" | head -20
  fi
done
exit $status
