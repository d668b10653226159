#!/usr/bin/env bash
# The main job: sets up the machine, builds everything, installs Zorv Synth for the current user
# (the stripped bundle "Zorv Synth.vst3" of build/shell/installable/ into ~/.vst3, the factory
# data pack into "$XDG_DATA_HOME/Brannoway/Zorv Synth") and renders a short demo through the
# installed plug-in with the test host into build/demo/demo.wav, then says what it rendered.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorv-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

echo
echo "== Install"
bash scripts/install.sh build

# The installed places (the same rules as the install script).
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then DATA_HOME=$XDG_DATA_HOME; else DATA_HOME=$HOME/.local/share; fi
BUNDLE="$HOME/.vst3/Zorv Synth.vst3"
[[ -d "$BUNDLE" ]] || { echo "main.sh: $BUNDLE was not installed" >&2; exit 1; }

echo
echo "== Demo"
mkdir -p build/demo
OUT=$ROOT/build/demo/demo.wav
# The demo score plays the initial preset (the test host cannot pick another: the plug-in's
# VST3 face lists no programs); the wavetable position moves, the filter opens in steps with
# more resonance and envelope, and the last bar gets a slow attack and a long release.
build/tools/testhost/zorv-testhost "$BUNDLE" --midi content/demo/demo.mid \
    --param "Wave Position=0.33@0" --param "Wave Position=0.67@4" --param "Wave Position=1@6" \
    --param "Wave Position=0.33@8" --param "Cutoff=0.5@0" --param "Resonance=0.5@0" \
    --param "Envelope Amount=0.35@0" --param "Cutoff=0.6@2" --param "Cutoff=0.7@4" \
    --param "Cutoff=0.8@6" --param "Attack=0.35@8" --param "Release=0.45@8" \
    --tail 3 --bits 24 --out "$OUT" | tee build/demo/summary.txt
duration=$(sed -n 's/^duration: \([0-9.]*\) s$/\1/p' build/demo/summary.txt)
render=$(sed -n 's/^render time: \([0-9.]*\) s,.*$/\1/p' build/demo/summary.txt)
echo
echo "Rendered the demo through the installed plug-in:"
echo "  plug-in:  $BUNDLE"
echo "  data:     $DATA_HOME/Brannoway/Zorv Synth/data.dvkz"
echo "  file:     $OUT"
LC_ALL=C awk -v d="$duration" -v r="$render" 'BEGIN {
    printf "  duration: %.2f s\n", d;
    if (r > 0) printf "  speed:    %.1f times faster than real time\n", d / r }'
sed -n -e 's/^peak: /  peak:     /p' -e 's/^rms: /  rms:      /p' build/demo/summary.txt
