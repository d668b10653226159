# The places install.sh and uninstall.sh share (sourced by both; sets PRODUCT, VENDOR, HOME_DIR,
# DATA_HOME, VENDOR_DIR, DATA_DIR, LIBRARY_DIR, VST3_DIR, MANIFEST and the function fail). The caller sets
# SCRIPT_NAME first, for its messages. See install.sh for where things live and why.
PRODUCT="Zorv Synth"
VENDOR="Brannoway"

fail() {
    echo "$SCRIPT_NAME: $*" >&2
    exit 1
}

case "${HOME:-}" in
    /?*) ;;
    *) fail "HOME (${HOME:-unset}) is not an absolute folder other than /" ;;
esac
HOME_DIR=${HOME%/}
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then
    DATA_HOME=$XDG_DATA_HOME
    while [[ "$DATA_HOME" == */ && "$DATA_HOME" != / ]]; do DATA_HOME=${DATA_HOME%/}; done
else
    DATA_HOME=$HOME_DIR/.local/share
fi
[[ "$DATA_HOME" != / ]] || fail "XDG_DATA_HOME must not be /"
VENDOR_DIR=$DATA_HOME/$VENDOR
DATA_DIR=$VENDOR_DIR/$PRODUCT
LIBRARY_DIR=$DATA_DIR/Library
VST3_DIR=$HOME_DIR/.vst3
MANIFEST=$DATA_DIR/.install-manifest
