#!/usr/bin/env bash
# The main job: sets up the machine, builds the plug-in, its data pack, the library
# instruments' data, the test host and the patch renderer with its reference patches (every
# tool the README shows), installs Zorv Synth for the current user (the stripped bundle
# "Zorv Synth.vst3" of build/shell/installable/ into ~/.vst3, the factory data pack and the
# library data into "$XDG_DATA_HOME/Brannoway/Zorv Synth") and renders a demo of twelve factory presets, from every
# category of the browser, through the installed plug-in with the test host into build/demo/demo.wav, then says what it rendered.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorv-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the main job and the README use: the plug-in bundle (with its installable stripped
# copy), the factory data pack, the library instruments' data the install puts beside it, the
# pack tool, the test host, and the patch renderer with its reference patches and their content
# (it shares the DSP library with the plug-in, so it adds little). The test programs and
# benchmarks are the test command's (scripts/test.sh builds everything in the same folder).
cmake --build build -j "$(nproc)" --target zorv_synth_VST3 zorv_content zorv_library zorv-pack zorv-testhost \
    zorv-patchrender zorv_reference_patches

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
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
: > build/demo/summary.txt

# One section of the demo: the plug-in opened on factory preset $1 renders the test host
# arguments that follow, put after the sections before it (the last section writes the demo in
# 24 bits, the others 32-bit float parts). The test host cannot pick a preset (the plug-in's VST3
# face lists no programs), so every section but the first runs on a data folder of its own whose
# copy of the pack opens on that preset.
section=0
last=11
render_section() {
    local preset=$1; shift
    local home=$SCRATCH/home$section part=$SCRATCH/part$section.wav bits=32
    if (( section == last )); then part=$OUT; bits=24; fi
    if [[ "$preset" == "Init" ]]; then
        home=$DATA_HOME
    else
        mkdir -p "$SCRATCH/pack$section" "$home/Brannoway/Zorv Synth"
        build/tools/zorv-pack extract "$DATA_HOME/Brannoway/Zorv Synth/data.dvkz" "$SCRATCH/pack$section" >/dev/null
        sed -i "s|\"initialPreset\": *\"[^\"]*\"|\"initialPreset\": \"$preset.dvkp\"|" \
            "$SCRATCH/pack$section/pluginDescription.json"
        build/tools/zorv-pack pack "$SCRATCH/pack$section" "$home/Brannoway/Zorv Synth/data.dvkz" >/dev/null
    fi
    local before=()
    if (( section > 0 )); then before=(--prepend "$SCRATCH/part$((section - 1)).wav"); fi
    echo "-- $preset" | tee -a build/demo/summary.txt
    XDG_DATA_HOME=$home build/tools/testhost/zorv-testhost "$BUNDLE" "$@" "${before[@]}" --bits "$bits" \
        --out "$part" | tee -a build/demo/summary.txt
    section=$((section + 1))
}

# notes VELOCITY START STEP LENGTH KEY...: --note options for keys STEP seconds apart from START.
notes() {
    local velocity=$1 start=$2 step=$3 length=$4; shift 4
    local i=0
    for key in "$@"; do
        echo "--note $key:$velocity:$(LC_ALL=C awk -v s="$start" -v d="$step" -v i="$i" 'BEGIN { print s + d * i }'):$length"
        i=$((i + 1))
    done
}

# The initial preset plays the demo score: the wavetable position moves, the filter opens in
# steps with more resonance and envelope, and the last bar gets a slow attack and a long release.
# Its chords with the filter opened are louder than the preset's one note: the layer plays at
# 0.7 so the demo stays below full scale.
render_section Init --midi content/demo/demo.mid --param "Level=0.7@0" \
    --param "Wave Position=0.33@0" --param "Wave Position=0.67@4" --param "Wave Position=1@6" \
    --param "Wave Position=0.33@8" --param "Cutoff=0.5@0" --param "Resonance=0.5@0" \
    --param "Envelope Amount=0.35@0" --param "Cutoff=0.6@2" --param "Cutoff=0.7@4" \
    --param "Cutoff=0.8@6" --param "Attack=0.35@8" --param "Release=0.45@8" --tail 3
# Then eleven more factory sounds, a short phrase each (word splitting of $(notes ...) is meant).
# shellcheck disable=SC2046
render_section "Pluck Bass" $(notes 110 0 0.3 0.22 36 36 43 48 46 43 39 41 36 36 43 48) --tail 1
# shellcheck disable=SC2046
render_section "Brass Swell" $(notes 96 0 0 2.4 60 64 67) $(notes 112 2.6 0 2.2 62 65 69) --tail 1.5
# shellcheck disable=SC2046
render_section "Glass Keys" $(notes 90 0 0.22 0.5 72 76 79 84 79 76 72 67 72 76 79 84) --tail 1.5
# shellcheck disable=SC2046
render_section "Sweep Lead" $(notes 104 0 0.4 0.36 67 70 72 74 72 70 67 74) \
    --param "Cutoff=0.35@0" --param "Cutoff=0.85@2.8" --tail 1.5
# shellcheck disable=SC2046
render_section "Evolving Pad" $(notes 80 0 0 5 48 55 60 64) --tail 3
# shellcheck disable=SC2046
render_section "Additive Organ" $(notes 96 0 0 1.8 60 64 67 72) $(notes 96 2 0 1.8 62 65 69 74) --tail 1
# shellcheck disable=SC2046
render_section "Analog Pluck" $(notes 100 0 0.25 0.2 60 63 67 70 72 70 67 63) --tail 1.5
# The sampler's generated instruments: a mallet, a plucked string and a breathy pad.
# shellcheck disable=SC2046
render_section "Soft Mallet" $(notes 90 0 0.3 0.4 72 74 76 79 81 79 76 74 72) --tail 1.5
# shellcheck disable=SC2046
render_section "Nylon Pluck" $(notes 96 0 0.2 0.6 52 55 59 64 67 64 59 55) --tail 1.5
# shellcheck disable=SC2046
render_section "Breath Pad" $(notes 84 0 0 3.5 57 60 64) --tail 2.5
# shellcheck disable=SC2046
render_section "Space Drone" $(notes 80 0 0 4 45 52 57) --tail 4

echo
echo "Rendered the demo through the installed plug-in:"
echo "  plug-in:  $BUNDLE"
echo "  data:     $DATA_HOME/Brannoway/Zorv Synth/data.dvkz"
echo "  file:     $OUT"
echo "  renderer: build/tools/patchrender/zorv-patchrender (reference patches in build/tools/patchrender/patches/)"
echo "  presets:  $(sed -n 's/^-- //p' build/demo/summary.txt | paste -sd, - | sed 's/,/, /g')"
# Durations and render times add up; the peak is the largest, the rms is over the whole file.
LC_ALL=C awk '
    /^duration: / { d = $2; total += d }
    /^peak: / && $2 + 0 > peak { peak = $2 + 0 }
    /^rms: / { energy += ($2 * $2) * d }
    /^render time: / { sub(",", "", $3); render += $3 }
    END {
        printf "  duration: %.2f s\n", total;
        if (render > 0) printf "  speed:    %.1f times faster than real time\n", total / render;
        rms = total > 0 ? sqrt(energy / total) : 0;
        printf "  peak:     %.6f (%s)\n", peak, dbfs(peak);
        printf "  rms:      %.6f (%s)\n", rms, dbfs(rms) }
    function dbfs(x) { return x > 0 ? sprintf("%.2f dBFS", 20 * log(x) / log(10)) : "silent" }' build/demo/summary.txt
