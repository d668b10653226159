#!/usr/bin/env bash
# Installs Zorv Synth for the current user.
#
# Where things live on Linux (decided once, here and in README.md):
#   - the plug-in bundle "Zorv Synth.vst3" in ~/.vst3, the per-user VST3 folder hosts scan;
#   - the factory data pack "data.dvkz" in the product's data folder
#     "$XDG_DATA_HOME/Brannoway/Zorv Synth", where XDG_DATA_HOME counts only when it is an
#     absolute path (else ~/.local/share). The engine reads its content from that folder and
#     keeps the user's own content (presets, config.json) there too;
#   - the library instruments' data (<build>/content/library: their models and banks from
#     content/library/ and the recordings zorv-libgen writes) as the folder "Library" of the data
#     folder, replaced whole by every install (it holds nothing of the user's).
#
# The bundle is the installable one of the build folder (<build>/shell/installable/: the built
# bundle stripped, its debug information kept in <build>/shell/symbols/ for crash reports) when
# it has been built; without it only the data pack is installed (with a message), and likewise
# without the library data. What this script puts in place (files, and folders it
# had to create) is recorded in "<data folder>/.install-manifest"; scripts/uninstall.sh removes
# exactly those again.
#
# Usage: scripts/install.sh [build-folder]     (default: <repository>/build)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}

SCRIPT_NAME=install.sh
# shellcheck source=scripts/install-paths.sh
source "$(dirname "${BASH_SOURCE[0]}")/install-paths.sh"

PACK=$BUILD/content/data.dvkz
[[ -f "$PACK" ]] || fail "$PACK is missing: build first (cmake --build $BUILD)"
BUNDLE=$BUILD/shell/installable/$PRODUCT.vst3
[[ -d "$BUNDLE" ]] || BUNDLE=
LIBRARY=$BUILD/content/library
[[ -d "$LIBRARY" ]] || LIBRARY=

PACK_TARGET=$DATA_DIR/data.dvkz
BUNDLE_TARGET=$VST3_DIR/$PRODUCT.vst3
for target in "$PACK_TARGET" "$BUNDLE_TARGET" "$LIBRARY_DIR" "$DATA_DIR" "$VENDOR_DIR"; do
    [[ ! -L "$target" ]] || fail "$target is a symbolic link: not touching it"
done
[[ ! -d "$PACK_TARGET" ]] || fail "$PACK_TARGET is a folder (a data pack in folder form): not replacing it"

# Keep the records of an earlier install: what it put in place stays ours to remove.
declare -a records=()
if [[ -f "$MANIFEST" && ! -L "$MANIFEST" ]]; then
    while IFS= read -r line || [[ -n "$line" ]]; do
        if [[ -n "$line" ]]; then records+=("$line"); fi
    done <"$MANIFEST"
fi
make_dir() {
    if [[ ! -d "$1" ]]; then
        mkdir -p "$1"
        records+=("dir $1")
    fi
}

make_dir "$VENDOR_DIR"
make_dir "$DATA_DIR"
cp -f "$PACK" "$PACK_TARGET.part"
mv -f "$PACK_TARGET.part" "$PACK_TARGET"
records+=("pack $PACK_TARGET")
echo "Installed the data pack: $PACK_TARGET"

if [[ -n "$LIBRARY" ]]; then
    rm -rf "$DATA_DIR/.Library.part"
    cp -R "$LIBRARY" "$DATA_DIR/.Library.part"
    rm -rf "$LIBRARY_DIR"
    mv "$DATA_DIR/.Library.part" "$LIBRARY_DIR"
    records+=("library $LIBRARY_DIR")
    echo "Installed the library instruments' data: $LIBRARY_DIR"
else
    echo "No library data in $BUILD/content (not built yet): the library instruments' data was not installed."
fi

if [[ -n "$BUNDLE" ]]; then
    make_dir "$VST3_DIR"
    rm -rf "$VST3_DIR/.$PRODUCT.vst3.part"
    cp -R "$BUNDLE" "$VST3_DIR/.$PRODUCT.vst3.part"
    rm -rf "$BUNDLE_TARGET"
    mv "$VST3_DIR/.$PRODUCT.vst3.part" "$BUNDLE_TARGET"
    records+=("bundle $BUNDLE_TARGET")
    echo "Installed the plug-in: $BUNDLE_TARGET"
else
    echo "No \"$PRODUCT.vst3\" bundle in $BUILD/shell/installable (not built yet): the plug-in was not installed."
fi

printf '%s\n' "${records[@]}" | sort -u >"$MANIFEST"
