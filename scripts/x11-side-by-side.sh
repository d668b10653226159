#!/usr/bin/env bash
# Runs the X test programs side by side on one shared virtual display, again and again, and
# counts the runs in which every program passed: X errors that depend on which clients share a
# display (atoms that exist only once another client made them, requests on windows that are
# gone, a server that resets when its last client leaves) show up here and seldom alone.
# Not part of CI. Low priority (nice 10): other builds share the machine.
#
#   scripts/x11-side-by-side.sh [build dir (build)] [runs (50)]
#
# Eight programs a run: the shell's window tests three times (the in-process editor window and
# the product's editor, the X error handling), the GUI toolkit's tests three times and the
# engine's editor tests twice (the factory front panel's suite among them: its scripts' deadlines
# read the test's clock, so a machine this loaded does not cut them short). The programs that must
# have the display alone (real pointer input, modal windows: RUN_SERIAL in CI) are left out. The display resets whenever its last client
# leaves, between runs as well. The logs of a failed run are kept under <build>/x11-side-by-side/.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-50}
SHELL_FILTER='EditorWindow*:ProductEditor*:ProductClass*:XErrorCatching*:LostXConnection*:ProductWithoutItsPack*'
ENGINE_FILTER='EngineEditorTest*:FrontEnd*:DvkFrontEnd*:CustomPluginUi*:FactoryFrontPanel*'
PROGRAMS=(
  "$BUILD/tests/shell/zorv_shell_tests --gtest_filter=$SHELL_FILTER"
  "$BUILD/tests/shell/zorv_shell_tests --gtest_filter=$SHELL_FILTER"
  "$BUILD/tests/shell/zorv_shell_tests --gtest_filter=$SHELL_FILTER"
  "$BUILD/tests/zorv_framework_gui_tests"
  "$BUILD/tests/zorv_framework_gui_tests"
  "$BUILD/tests/zorv_framework_gui_tests"
  "$BUILD/tests/zorv_engine_gui_tests --gtest_filter=$ENGINE_FILTER"
  "$BUILD/tests/zorv_engine_gui_tests --gtest_filter=$ENGINE_FILTER"
)
for program in "${PROGRAMS[@]}"; do
  [ -x "${program%% *}" ] || { echo "missing ${program%% *} (build it first)"; exit 2; }
done

LOGS="$BUILD/x11-side-by-side"
rm -rf "$LOGS" && mkdir -p "$LOGS"
# The server picks a free display number and says which (-displayfd).
exec {numberfd}<> <(:)
nice -n 10 Xvfb -displayfd "$numberfd" -screen 0 1280x1024x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
XVFB_PID=$!
pids=()
# Ends the programs of an unfinished run and the server (only the processes started here).
trap 'kill "${pids[@]}" "$XVFB_PID" 2>/dev/null' EXIT
trap 'exit 130' INT TERM
read -r -t 10 -u "$numberfd" number || { echo "Xvfb did not start"; exit 2; }
export DISPLAY=":$number"

passed=0
for run in $(seq 1 "$RUNS"); do
  pids=()
  for i in "${!PROGRAMS[@]}"; do
    # shellcheck disable=SC2086  # the program's words: path and arguments
    nice -n 10 ${PROGRAMS[$i]} >"$LOGS/run$run-$i.log" 2>&1 &
    pids+=($!)
  done
  failed=()
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    rc=$?
    [ "$rc" -eq 0 ] || failed+=("$i:rc=$rc")
  done
  if [ ${#failed[@]} -eq 0 ]; then
    passed=$((passed + 1))
    rm -f "$LOGS"/run"$run"-*.log
    echo "run $run: passed"
  else
    echo "run $run: FAILED (${failed[*]}; logs in $LOGS/run$run-*.log)"
  fi
done
echo "$passed of $RUNS runs passed"
[ "$passed" -eq "$RUNS" ]
