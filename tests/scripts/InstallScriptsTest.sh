#!/usr/bin/env bash
# scripts/install.sh and scripts/uninstall.sh in a scratch home: what the install puts in place
# (the pack, the library instruments' data with every file of it, the bundle), that a second
# install replaces the library whole, that uninstall removes exactly that (the user's own files
# stay), that a tampered install record makes uninstall remove nothing, and that a missing bundle
# or library data only skips it.
# Usage: InstallScriptsTest.sh <repository> <scratch folder>
set -euo pipefail

REPO=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
export HOME=$WORK/home
export XDG_DATA_HOME=$WORK/xdg/
mkdir -p "$HOME"
DATA="$WORK/xdg/Brannoway/Zorv Synth"
BUNDLE="$HOME/.vst3/Zorv Synth.vst3"
LIBRARY="$DATA/Library"

check() {
    if ! eval "$1"; then
        echo "FAILED: $2" >&2
        exit 1
    fi
}

# A build folder with a pack, the library data (any kind of file, names with spaces) and a bundle.
BUILD=$WORK/build
mkdir -p "$BUILD/content" "$BUILD/shell/installable/Zorv Synth.vst3/Contents/x86_64-linux"
echo "pack" >"$BUILD/content/data.dvkz"
mkdir -p "$BUILD/content/library/DrumSynth/Noises" "$BUILD/content/library/DrumSynth/Percussion" \
    "$BUILD/content/library/LFO/Bank A"
echo "Param 0: 1" >"$BUILD/content/library/DrumSynth/Percussion/Rim 9.adss"
echo "RIFF" >"$BUILD/content/library/DrumSynth/Noises/OP03.wav"
echo "shape" >"$BUILD/content/library/LFO/Bank A/Saw.lfo"
echo "binary" >"$BUILD/shell/installable/Zorv Synth.vst3/Contents/x86_64-linux/Zorv Synth.so"

bash "$REPO/scripts/install.sh" "$BUILD" >"$WORK/install.log"
check '[[ "$(cat "$DATA/data.dvkz")" == pack ]]' "the pack is installed in the data folder"
check '[[ -f "$BUNDLE/Contents/x86_64-linux/Zorv Synth.so" ]]' "the bundle is installed in ~/.vst3"
check '[[ "$(cat "$LIBRARY/DrumSynth/Percussion/Rim 9.adss")" == "Param 0: 1" ]]' "the library data is installed"
check '[[ -f "$LIBRARY/DrumSynth/Noises/OP03.wav" && -f "$LIBRARY/LFO/Bank A/Saw.lfo" ]]' "every library file is installed"
check '[[ -f "$DATA/.install-manifest" ]]' "the install is recorded"

# A second install replaces all three and keeps one record of each; a library file the build no
# longer has goes.
echo "pack 2" >"$BUILD/content/data.dvkz"
rm "$BUILD/content/library/LFO/Bank A/Saw.lfo"
echo "shape 2" >"$BUILD/content/library/LFO/Bank A/Sine.lfo"
bash "$REPO/scripts/install.sh" "$BUILD" >>"$WORK/install.log"
check '[[ "$(cat "$DATA/data.dvkz")" == "pack 2" ]]' "a second install replaces the pack"
check '[[ -f "$LIBRARY/LFO/Bank A/Sine.lfo" && ! -e "$LIBRARY/LFO/Bank A/Saw.lfo" ]]' "a second install replaces the library"
check '[[ $(grep -c "^pack " "$DATA/.install-manifest") == 1 ]]' "one record per file"
check '[[ $(grep -c "^library " "$DATA/.install-manifest") == 1 ]]' "one record of the library"
check '[[ ! -e "$DATA/.Library.part" ]]' "no staging folder is left"

# The user's own content and other plug-ins stay.
echo "{}" >"$DATA/config.json"
mkdir -p "$HOME/.vst3/Other.vst3"

# A record naming a place the install never uses: nothing is removed.
cp "$DATA/.install-manifest" "$WORK/manifest.good"
echo "bundle $HOME/.vst3/Other.vst3" >>"$DATA/.install-manifest"
check '! bash "$REPO/scripts/uninstall.sh" 2>"$WORK/refused.log"' "a tampered record is refused"
check '[[ -f "$DATA/data.dvkz" && -d "$BUNDLE" && -d "$LIBRARY" && -d "$HOME/.vst3/Other.vst3" ]]' "a refused uninstall removes nothing"
cp "$WORK/manifest.good" "$DATA/.install-manifest"
echo "library $DATA/presets" >>"$DATA/.install-manifest"
check '! bash "$REPO/scripts/uninstall.sh" 2>"$WORK/refused.log"' "a library record naming another folder is refused"
check '[[ -f "$DATA/data.dvkz" && -d "$LIBRARY" ]]' "a refused library record removes nothing"
cp "$WORK/manifest.good" "$DATA/.install-manifest"

bash "$REPO/scripts/uninstall.sh" >"$WORK/uninstall.log"
check '[[ ! -e "$DATA/data.dvkz" && ! -e "$BUNDLE" && ! -e "$LIBRARY" && ! -e "$DATA/.install-manifest" ]]' "uninstall removes what was installed"
check '[[ -f "$DATA/config.json" && -d "$HOME/.vst3/Other.vst3" ]]' "uninstall leaves everything else"
bash "$REPO/scripts/uninstall.sh" | grep -q "Nothing to uninstall"

# Without a bundle and library data only the pack is installed; uninstall then also removes the
# folders the install created once they are empty.
rm -rf "$BUILD/shell" "$BUILD/content/library" "$DATA/config.json" "$HOME/.vst3/Other.vst3"
rmdir "$HOME/.vst3" "$DATA" "$WORK/xdg/Brannoway"
bash "$REPO/scripts/install.sh" "$BUILD" >"$WORK/install.log"
check 'grep -q "plug-in was not installed" "$WORK/install.log"' "a missing bundle is reported"
check 'grep -q "data was not installed" "$WORK/install.log"' "missing library data is reported"
check '[[ -f "$DATA/data.dvkz" && ! -e "$HOME/.vst3" && ! -e "$LIBRARY" ]]' "no bundle, no library: the pack only"
bash "$REPO/scripts/uninstall.sh" >/dev/null
check '[[ ! -e "$WORK/xdg/Brannoway" ]]' "the folders the install made go when empty"

# No pack built: the install stops with a message.
rm "$BUILD/content/data.dvkz"
check '! bash "$REPO/scripts/install.sh" "$BUILD" 2>/dev/null' "install needs a built pack"
rm -rf "$WORK"
echo "install scripts: ok"
