#!/usr/bin/env bash
# scripts/install.sh and scripts/uninstall.sh in a scratch home: what the install puts in place,
# that uninstall removes exactly that (the user's own files stay), that a tampered install record
# makes uninstall remove nothing, and that a missing bundle only skips the plug-in.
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

check() {
    if ! eval "$1"; then
        echo "FAILED: $2" >&2
        exit 1
    fi
}

# A build folder with a pack and a bundle.
BUILD=$WORK/build
mkdir -p "$BUILD/content" "$BUILD/shell/installable/Zorv Synth.vst3/Contents/x86_64-linux"
echo "pack" >"$BUILD/content/data.dvkz"
echo "binary" >"$BUILD/shell/installable/Zorv Synth.vst3/Contents/x86_64-linux/Zorv Synth.so"

bash "$REPO/scripts/install.sh" "$BUILD" >"$WORK/install.log"
check '[[ "$(cat "$DATA/data.dvkz")" == pack ]]' "the pack is installed in the data folder"
check '[[ -f "$BUNDLE/Contents/x86_64-linux/Zorv Synth.so" ]]' "the bundle is installed in ~/.vst3"
check '[[ -f "$DATA/.install-manifest" ]]' "the install is recorded"

# A second install replaces both and keeps one record of each.
echo "pack 2" >"$BUILD/content/data.dvkz"
bash "$REPO/scripts/install.sh" "$BUILD" >>"$WORK/install.log"
check '[[ "$(cat "$DATA/data.dvkz")" == "pack 2" ]]' "a second install replaces the pack"
check '[[ $(grep -c "^pack " "$DATA/.install-manifest") == 1 ]]' "one record per file"

# The user's own content and other plug-ins stay.
echo "{}" >"$DATA/config.json"
mkdir -p "$HOME/.vst3/Other.vst3"

# A record naming a place the install never uses: nothing is removed.
cp "$DATA/.install-manifest" "$WORK/manifest.good"
echo "bundle $HOME/.vst3/Other.vst3" >>"$DATA/.install-manifest"
check '! bash "$REPO/scripts/uninstall.sh" 2>"$WORK/refused.log"' "a tampered record is refused"
check '[[ -f "$DATA/data.dvkz" && -d "$BUNDLE" && -d "$HOME/.vst3/Other.vst3" ]]' "a refused uninstall removes nothing"
cp "$WORK/manifest.good" "$DATA/.install-manifest"

bash "$REPO/scripts/uninstall.sh" >"$WORK/uninstall.log"
check '[[ ! -e "$DATA/data.dvkz" && ! -e "$BUNDLE" && ! -e "$DATA/.install-manifest" ]]' "uninstall removes what was installed"
check '[[ -f "$DATA/config.json" && -d "$HOME/.vst3/Other.vst3" ]]' "uninstall leaves everything else"
bash "$REPO/scripts/uninstall.sh" | grep -q "Nothing to uninstall"

# Without a bundle only the pack is installed; uninstall then also removes the folders the
# install created once they are empty.
rm -rf "$BUILD/shell" "$DATA/config.json" "$HOME/.vst3/Other.vst3"
rmdir "$HOME/.vst3" "$DATA" "$WORK/xdg/Brannoway"
bash "$REPO/scripts/install.sh" "$BUILD" | grep -q "was not installed"
check '[[ -f "$DATA/data.dvkz" && ! -e "$HOME/.vst3" ]]' "no bundle: the pack only"
bash "$REPO/scripts/uninstall.sh" >/dev/null
check '[[ ! -e "$WORK/xdg/Brannoway" ]]' "the folders the install made go when empty"

# No pack built: the install stops with a message.
rm "$BUILD/content/data.dvkz"
check '! bash "$REPO/scripts/install.sh" "$BUILD" 2>/dev/null' "install needs a built pack"
rm -rf "$WORK"
echo "install scripts: ok"
