#!/usr/bin/env bash
# Makes the README's screenshot of the editor: the built (installable) bundle's editor opened in
# a window on the X display by the test host, which waits until it is painted and writes the
# window's pixels as a PNG. The plug-in reads the built factory pack from a temporary data folder
# of its own (nothing installed is used or touched). Without a display (DISPLAY unset) it runs
# under a virtual one (xvfb-run, installed by scripts/setup.sh).
#
# Usage: scripts/screenshot.sh [build-folder] [file.png]   (default: <repository>/build, docs/editor.png)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
OUT=${2:-$ROOT/docs/editor.png}

fail() { echo "screenshot.sh: $*" >&2; exit 1; }

HOST=$BUILD/tools/testhost/zorv-testhost
BUNDLE="$BUILD/shell/installable/Zorv Synth.vst3"
PACK=$BUILD/content/data.dvkz
for needed in "$HOST" "$BUNDLE" "$PACK"; do
    [[ -e "$needed" ]] || fail "$needed is missing: build first (cmake --build $BUILD)"
done

DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT
mkdir -p "$DATA/Brannoway/Zorv Synth"
cp "$PACK" "$DATA/Brannoway/Zorv Synth/data.dvkz"

RUN=()
if [[ -z "${DISPLAY:-}" ]]; then
    command -v xvfb-run >/dev/null 2>&1 || fail "no display and no xvfb-run (scripts/setup.sh installs it)"
    RUN=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
XDG_DATA_HOME=$DATA "${RUN[@]}" "$HOST" "$BUNDLE" --screenshot "$OUT"
