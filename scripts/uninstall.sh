#!/usr/bin/env bash
# Removes what scripts/install.sh installed for the current user, and nothing else: the entries
# of "<data folder>/.install-manifest" (the data pack, the library instruments' data folder
# "Library", the plug-in bundle, and the folders the install created, which are removed only
# when empty). The user's own content in the data folder (presets, config.json) stays.
#
# Every entry is checked before anything is removed: it must be exactly one of the places the
# install uses (see install.sh) and no symbolic link; otherwise nothing is removed.
#
# Usage: scripts/uninstall.sh
set -euo pipefail


SCRIPT_NAME=uninstall.sh
# shellcheck source=scripts/install-paths.sh
source "$(dirname "${BASH_SOURCE[0]}")/install-paths.sh"

if [[ ! -f "$MANIFEST" ]]; then
    echo "Nothing to uninstall: no install record at $MANIFEST"
    exit 0
fi
[[ ! -L "$MANIFEST" ]] || fail "$MANIFEST is a symbolic link: not reading it"

declare -a files=() folders=() dirs=()
while IFS= read -r line || [[ -n "$line" ]]; do
    kind=${line%% *}
    path=${line#* }
    if [[ -z "$line" ]]; then continue; fi
    [[ ! -L "$path" ]] || fail "$path is a symbolic link: nothing removed"
    case "$kind" in
        pack)
            [[ "$path" == "$DATA_DIR/data.dvkz" ]] || fail "unexpected pack entry '$path': nothing removed"
            [[ ! -d "$path" ]] || fail "$path is a folder, not the installed pack: nothing removed"
            files+=("$path") ;;
        bundle)
            [[ "$path" == "$VST3_DIR/$PRODUCT.vst3" ]] || fail "unexpected bundle entry '$path': nothing removed"
            folders+=("$path") ;;
        library)
            [[ "$path" == "$LIBRARY_DIR" ]] || fail "unexpected library entry '$path': nothing removed"
            folders+=("$path") ;;
        dir)
            [[ "$path" == "$DATA_DIR" || "$path" == "$VENDOR_DIR" || "$path" == "$VST3_DIR" ]] ||
                fail "unexpected folder entry '$path': nothing removed"
            dirs+=("$path") ;;
        *) fail "unreadable entry '$line' in $MANIFEST: nothing removed" ;;
    esac
done <"$MANIFEST"

for path in "${files[@]+"${files[@]}"}"; do
    rm -f "$path" && echo "Removed $path"
done
for path in "${folders[@]+"${folders[@]}"}"; do
    if [[ -d "$path" ]]; then
        rm -rf "$path" && echo "Removed $path"
    fi
done
rm -f "$MANIFEST"
# Folders the install created, innermost first, only when nothing else is left in them.
for path in "$DATA_DIR" "$VENDOR_DIR" "$VST3_DIR"; do
    for created in "${dirs[@]+"${dirs[@]}"}"; do
        if [[ "$created" == "$path" && -d "$path" ]]; then
            rmdir "$path" 2>/dev/null && echo "Removed the empty folder $path" || true
        fi
    done
done
