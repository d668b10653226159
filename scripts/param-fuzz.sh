#!/usr/bin/env bash
# Launches the parameter fuzz (zorv-paramfuzz, tools/paramfuzz/ParameterFuzz.h) on the built
# bundle N times, J at a time, and counts the launches that ended abnormally: aborted (SIGABRT,
# e.g. "terminate called after throwing ..."), killed by another signal, or failed. The plug-in
# reads the built factory pack from a temporary data folder of its own (nothing installed is used
# or touched). Without a display (DISPLAY unset) every launch runs under one virtual display
# (xvfb-run), so the editor is opened and closed too. The output of every launch that did not
# end well is kept in the log folder and named in the summary. Exit status 0 when every launch
# ended well.
#
# Usage: scripts/param-fuzz.sh [-n LAUNCHES] [-j PARALLEL] [-b BUILD] [-p LAUNCHER] [-l LOG_FOLDER]
#                              [-- fuzz options...]
#   defaults: 20 launches, 2 at a time, the bundle and pack of <repository>/build, that build's
#   launcher (-p: another one, e.g. to fuzz an older build's bundle), a temporary log folder
#   (kept when a launch failed); options after -- go to every launch (zorv-paramfuzz --help).
set -euo pipefail

# Without a display the script runs itself again under one virtual display for every launch.
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}" "$@"
fi

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LAUNCHES=20
PARALLEL=2
BUILD=$ROOT/build
LOGS=
FUZZ=
while getopts "n:j:b:p:l:" option; do
    case $option in
    n) LAUNCHES=$OPTARG ;;
    j) PARALLEL=$OPTARG ;;
    b) BUILD=$OPTARG ;;
    p) FUZZ=$OPTARG ;;
    l) LOGS=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[[ "${1:-}" == "--" ]] && shift

fail() { echo "param-fuzz.sh: $*" >&2; exit 2; }
[[ "$LAUNCHES" =~ ^[1-9][0-9]*$ ]] || fail "-n takes a number of launches"
[[ "$PARALLEL" =~ ^[1-9][0-9]*$ ]] || fail "-j takes a number of parallel launches"

FUZZ=${FUZZ:-$BUILD/tools/paramfuzz/zorv-paramfuzz}
BUNDLE="$BUILD/shell/installable/Zorv Synth.vst3"
PACK=$BUILD/content/data.dvkz
for needed in "$FUZZ" "$BUNDLE" "$PACK"; do
    [[ -e "$needed" ]] || fail "$needed is missing: build first (cmake --build $BUILD)"
done

DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT
mkdir -p "$DATA/Brannoway/Zorv Synth"
cp "$PACK" "$DATA/Brannoway/Zorv Synth/data.dvkz"
OWN_LOGS=0
if [[ -z "$LOGS" ]]; then
    LOGS=$(mktemp -d "${TMPDIR:-/tmp}/param-fuzz.XXXXXX")
    OWN_LOGS=1
fi
mkdir -p "$LOGS"
rm -f "$LOGS"/launch-*.log "$LOGS"/launch-*.status # a folder used before starts afresh

# One launch: its exit status goes into <log>.status beside its output.
launch() {
    local log=$1/launch-$2.log
    shift 2
    local status=0
    "$@" >"$log" 2>&1 || status=$?
    echo "$status" >"${log%.log}.status"
}
export -f launch

# All launches, J at a time.
seq 1 "$LAUNCHES" | xargs -P "$PARALLEL" -I{} bash -c 'launch "$@"' _ "$LOGS" {} \
    env XDG_DATA_HOME="$DATA" "$FUZZ" "$BUNDLE" "$@"

ok=0 aborted=0 signalled=0 failed=0
bad=()
for status_file in "$LOGS"/launch-*.status; do
    status=$(cat "$status_file")
    log=${status_file%.status}.log
    case $status in
    0) ok=$((ok + 1)); rm -f "$log" "$status_file" ;;
    134) aborted=$((aborted + 1)); bad+=("$log (aborted)") ;;
    1[3-9][0-9] | 2[0-9][0-9]) signalled=$((signalled + 1)); bad+=("$log (signal $((status - 128)))") ;;
    *) failed=$((failed + 1)); bad+=("$log (exit $status)") ;;
    esac
done
echo "param-fuzz: $LAUNCHES launches: $ok ended well, $aborted aborted, $signalled killed by another signal, $failed failed"
for entry in "${bad[@]}"; do
    echo "  $entry"
done
if [[ ${#bad[@]} -gt 0 ]]; then
    first=${bad[0]%% (*}
    echo "== the end of $first:"
    tail -n 20 "$first"
    exit 1
fi
if [[ $OWN_LOGS -eq 1 ]]; then
    rm -rf "$LOGS"
fi
