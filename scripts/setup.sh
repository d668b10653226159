#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: quiet when all is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  juce-modules-source
  duktape-dev picojson-dev nlohmann-json3-dev libfmt-dev
  zlib1g-dev libzip-dev libflac-dev libfftw3-dev
  # The DSP library's XML documents.
  libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev libasound2-dev
  libpng-dev libjpeg-dev libvorbis-dev libogg-dev libgl-dev
  # The loopback HTTPS server of the usage reports' transport tests (libcurl brings the rest).
  libssl-dev
  fonts-dejavu-core locales
  # The peer sample player the sampler benchmark measures its voices against (optional: the
  # benchmark skips the peer's rows without it).
  fluidsynth libfluidsynth-dev
  # The peer synthesizer the factory benchmark measures the initial preset against, its VST 2.4
  # plug-in loaded at run time (optional: the benchmark skips the peer's rows without it).
  amsynth
  # The RealtimeSanitizer and libFuzzer builds of the test command (clang-22 comes from
  # bookworm-security; llvm-22 brings the symbolizer that names the frames of a report, lld-22
  # the linker of the clang builds).
  clang-22 libclang-rt-22-dev llvm-22 lld-22
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# clang-22 is published in Debian 12's security suite. A standard installation lists that suite
# among its sources; a machine set up without it gets Debian's own entry for it.
if ! grep -rqsE '^[^#]*bookworm-security' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding Debian's bookworm-security suite to the package sources"
  printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian-security' 'Suites: bookworm-security' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $SUDO tee /etc/apt/sources.list.d/zorv-debian-security.sources >/dev/null
fi
# Another install running at the same time holds the package manager's locks: wait for it (up
# to 15 minutes) instead of failing at once. apt waits for the dpkg locks itself with this
# option; the retries also cover the package lists' lock, which "apt-get update" takes.
LOCK_WAIT=(-o DPkg::Lock::Timeout=900)
apt_retry() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    if $SUDO apt-get "${LOCK_WAIT[@]}" "$@"; then return 0; fi
    echo "apt-get $1 failed (try $try of 10); trying again in 30 s" >&2
    sleep 30
  done
  return 1
}
apt_retry update -qq
apt_retry install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
