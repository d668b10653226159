#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite. Four builds, each for a
# reason (docs/development.md, "What each build of the test command compiles"):
# - the normal build (GCC): the product, its tools and benchmarks (on four or more processors),
#   and the tests that need JUCE or the bundle (the shell's, the GUI toolkit's, the GUI
#   framework's and the engine editor's), run under a virtual display;
# - a clang-22 build with AddressSanitizer and UndefinedBehaviorSanitizer (our code only; the
#   JUCE modules of the GUI tests and of the shell's in-process host are compiled without
#   sanitizers): the one full run of every test program that needs no JUCE shell (engine,
#   framework, DSP, analytics, state container), the GUI tests (on four or more processors) and
#   the shell's in-process tests
#   (the in-process host, the product class, queued parameter changes, the state container
#   through the adapter: -DZORV_SHELL_HOST=ON builds the host library without the plug-in); the
#   checks that play every factory preset take a sixth of the presets each here (the
#   RealtimeSanitizer build plays them all; tests/support/engine/FactorySpread.h); it also holds the libFuzzer programs (the same two sanitizers plus libFuzzer's coverage
#   instrumentation), which then run over their seed corpora, 20 s each reader program (5 s on
#   fewer than four processors) and 5 s each whole-engine program (side by side, one per
#   processor, at most four);
# - a clang-22 build with RealtimeSanitizer: the engine's whole test program (the module
#   conformance sweep, the whole-plug-in robustness matrix and every factory-wide check over all
#   the factory presets among it), the library effects' conformance sweep and the shell's
#   processing test (blocks of the in-process host over the engine with host automation
#   and a state load in flight), with every processing entry point marked real-time checked for
#   allocation, locks and blocking calls;
# - a ThreadSanitizer build that holds only the concurrency tests (tests/CMakeLists.txt names
#   them) and compiles only the library sources their program reaches (cmake/ZorvReachedSources.cmake),
#   with the shell's in-process host for its host stress test (the product's engine under the
#   host's threads at once; JUCE itself uninstrumented, no display needed).
# Fails on any test failure, any sanitizer report or any input that crashes a fuzz program.
#
# Build time matters (the suite must stay well within CI's limit on two processors with an
# empty compiler cache; scripts/ci-time.sh measures it): every library and test program compiles
# in unity batches (cmake/ZorvSources.cmake; the libraries of the three sanitizer builds, and of
# the normal build where it builds no benchmarks, in batches of 16 files, twice the others'; the
# test programs of the two clang sanitizer builds in batches of 32, the others' of 16; files that
# share their definitions batched together),
# the RealtimeSanitizer build leaves out the patch renderer (no test of it runs there), the
# sanitizer builds compile at -O1 with line tables
# only, every build keeps line tables only (-g1), test code is compiled unoptimised
# (tests/CMakeLists.txt) and the JUCE-free test programs link their libraries whole ahead of it
# (so that library code runs its own optimised copies of the inline code it shares with test
# code, not the test code's), the test fixture plug-in is compiled unoptimised too, the sanitizer builds compile the OTA
# filter's voice instances with their unrolled loops rolled (dsp/core/kernels/KernelUnroll.h) and
# the host library's own JUCE modules unoptimised (cmake/ZorvJuce.cmake; the normal build too on
# fewer than four processors, where it builds no benchmarks), the RealtimeSanitizer build compiles
# the shared JUCE modules (zorv_juce_common) exactly as the AddressSanitizer build does, so that
# the compiler cache serves them from that build (cmake/juce-common), the test fixture plug-in takes the
# JUCE modules it shares with the host library compiled once (zorv_juce_common), the host library
# and the test fixture plug-in take JUCE's GUI module as the plug-in compiles it (zorv_synth_juce_gui),
# the test fixture plug-in its audio processor module too (zorv_synth_juce_processors),
# every build precompiles the common headers (clang's too, read through a relative -include and
# made outside the compiler cache with a sum of their inputs, cmake/ccache-clang.sh), the plain
# libraries share one precompiled header and the GUI libraries another, a target with
# fewer than eight units reads its common headers as text (cmake/ZorvSources.cmake), the test
# host's library compiles as one unity batch, the shell's
# window test program takes the precompiled header of the other shell test program (whose tests
# that include JUCE's VST3 headers alone compile as one unit, not one each), and the fuzz
# programs are one program (tests/fuzz/README.md) on the sanitizer build's libraries, linked once. The compiler cache serves a clone of the same commit in another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh

JOBS=$(nproc)
export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorv-ccache}"
# Let clones in other folders share cached objects.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

start=$(date +%s)

echo "== Quick checks (layers, function length)"
# These read the sources only and take seconds: a failure shows before anything is built. The
# same checks run again as ctest entries of each build (tests/CMakeLists.txt).
python3 scripts/check_layers.py "$ROOT"
python3 scripts/check_function_length.py "$ROOT"

# A finished build's objects, precompiled headers and static libraries are removed once its tests
# have run when this runs under CI or with less than 20 GiB free: the four trees hold about 7 GiB
# (the precompiled headers alone 2.5 GiB) and a CI machine's disk may be smaller. The test
# programs stay, so a failed test can still be run again at the end.
free_kib() { df -Pk "$ROOT" | awk 'NR == 2 { print $4 }'; }
prune() {
  if [ -n "${CI:-}" ] || [ "$(free_kib)" -lt $((20 * 1024 * 1024)) ]; then
    find "$1" -type f \( -name '*.o' -o -name '*.gch' -o -name '*.pch' -o -name '*.a' \) -delete
    echo "== Removed the intermediate files of $1 ($(( $(free_kib) / 1024 )) MiB free)"
  fi
}
echo "== $(( $(free_kib) / 1024 )) MiB free"

echo "== Build (RelWithDebInfo)"
# The product, the tools, the benchmarks and the tests that need JUCE or the bundle; the test
# programs that need no JUCE are built and run by the sanitizer builds below.
# The benchmarks are built (not run) where four or more processors share the work; on fewer they
# are not built (a plain `cmake --build build` builds them), which keeps this command within its
# time on a two-processor machine.
# Without them the host library's own JUCE modules (the tests' and the test host's, never the
# plug-in's) compile unoptimised, as in the sanitizer builds (cmake/ZorvJuce.cmake).
# Without them the libraries also compile in unity batches of 16 files, not 8 (the benchmarks'
# figures are of batches of 8).
BENCH=ON
HOST_JUCE_O0=OFF
UNITY_BATCH=8
if [ "$JOBS" -lt 4 ]; then BENCH=OFF; HOST_JUCE_O0=ON; UNITY_BATCH=16; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_JUCE_FREE_TESTS=OFF -DZORV_BUILD_BENCH=$BENCH \
  -DZORV_UNOPTIMISED_HOST_JUCE=$HOST_JUCE_O0 -DZORV_UNITY_BATCH=$UNITY_BATCH >/dev/null
cmake --build build -j "$JOBS"

echo "== Tests"
status=0
# What failed, gathered for the summary at the very end (a CI log is often read from its tail).
failed_steps=()
failed_builds=()
fail() { status=1; failed_steps+=("$1"); [ -n "${2:-}" ] && failed_builds+=("$2"); return 0; }
# The shell's editor-window tests need an X display: the suite of this build runs under a
# virtual one (Xvfb, installed by setup.sh); without xvfb-run those tests skip themselves.
XVFB=()
if command -v xvfb-run >/dev/null 2>&1; then
  XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
(cd build && "${XVFB[@]}" ctest -j "$JOBS" --timeout 600) || fail "tests (normal build)" build
prune build

echo "== Build (AddressSanitizer + UndefinedBehaviorSanitizer, clang-22, with the libFuzzer programs)"
# The GUI test programs run in the normal build above; on fewer than four processors they are not
# built and run a second time here (about five minutes on two processors).
GUI_TESTS=ON
[ "$JOBS" -lt 4 ] && GUI_TESTS=OFF
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DZORV_SANITIZE=ON -DZORV_FUZZ=ON -DZORV_WITH_JUCE=OFF -DZORV_SHELL_HOST=ON -DZORV_BUILD_BENCH=OFF \
  -DZORV_GUI_TESTS=$GUI_TESTS >/dev/null
cmake --build build-asan -j "$JOBS"

echo "== Tests under sanitizers"
(cd build-asan && ctest -j "$JOBS" --timeout 900) || fail "tests under AddressSanitizer" build-asan

# 20 s a reader program where four run at once; 5 s on fewer processors, where the programs run
# two at a time and 20 s each would make this step grow by a minute with every dozen programs
# (a two-processor machine then spends about two minutes here; the seeds are always all read).
FUZZ_SECONDS=20
[ "$JOBS" -lt 4 ] && FUZZ_SECONDS=5
echo "== Fuzzing ($FUZZ_SECONDS s a reader program, 5 s a whole-engine program)"
bash tests/fuzz/run.sh build-asan "$FUZZ_SECONDS" "$JOBS" 5 || fail "fuzzing"
prune build-asan

echo "== Build (RealtimeSanitizer, clang-22: the engine's test program and the shell's processing test)"
rtsan_start=$(date +%s)
cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DZORV_REALTIME_SANITIZE=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DZORV_WITH_JUCE=OFF -DZORV_SHELL_HOST=ON -DZORV_BUILD_BENCH=OFF >/dev/null
cmake --build build-rtsan -j "$JOBS"

echo "== Tests under RealtimeSanitizer"
# A report ends the test program with an error; the symbolizer names the frames.
RTSAN_OPTIONS="halt_on_error=1:print_stats_on_exit=0"
for symbolizer in llvm-symbolizer-22 llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null 2>&1; then
    RTSAN_OPTIONS="$RTSAN_OPTIONS:external_symbolizer_path=$(command -v "$symbolizer")"
    break
  fi
done
export RTSAN_OPTIONS
(cd build-rtsan && ctest -j "$JOBS" --timeout 900) || fail "tests under RealtimeSanitizer" build-rtsan
prune build-rtsan
echo "== RealtimeSanitizer step took $(( $(date +%s) - rtsan_start )) s"

echo "== Build (ThreadSanitizer: the concurrency tests only)"
tsan_start=$(date +%s)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_TSAN=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build build-tsan -j "$JOBS" --target zorv_tsan_tests

echo "== Concurrency tests under ThreadSanitizer"
# Any report fails the test that caused it. The runtime needs a fixed address layout on kernels
# with wide mmap randomisation: setarch -R turns randomisation off for the test processes only.
export TSAN_OPTIONS="halt_on_error=1:report_signal_unsafe=0:second_deadlock_stack=1"
NORANDOM=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  NORANDOM=(setarch "$(uname -m)" -R)
fi
(cd build-tsan && "${NORANDOM[@]}" ctest -j "$JOBS" --timeout 900 -L tsan) || fail "tests under ThreadSanitizer" build-tsan
echo "== ThreadSanitizer part took $(( $(date +%s) - tsan_start )) s"

if [ "$status" -ne 0 ]; then
  # Each failed test once more, alone, with its output: the end of the log then shows what
  # failed and whether it fails again.
  for dir in "${failed_builds[@]}"; do
    list="$dir/Testing/Temporary/LastTestsFailed.log"
    [ -f "$list" ] || continue
    cp "$list" "$dir/failed-tests.txt"
    echo "== Failed in $dir, run again alone:"
    runner=()
    [ "$dir" = build ] && runner=("${XVFB[@]}")
    [ "$dir" = build-tsan ] && runner=("${NORANDOM[@]}")
    (cd "$dir" && "${runner[@]}" ctest --rerun-failed --output-on-failure --timeout 900 2>&1 | tail -n 60) || true
  done
  echo "== Failed:"
  printf '  %s\n' "${failed_steps[@]}"
  for dir in "${failed_builds[@]}"; do
    if [ -f "$dir/failed-tests.txt" ]; then sed "s|^|  $dir: |" "$dir/failed-tests.txt" | head -n 20; fi
  done
  grep -h -A3 '^FAILED' build-asan/fuzz-logs/*.result 2>/dev/null | head -n 20 || true
fi
echo "== Took $(( $(date +%s) - start )) s"
exit $status
