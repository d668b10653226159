#!/usr/bin/env bash
# Sets up the machine, builds everything and reports what was built.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorv-ccache}"
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

echo
echo "Built:"
find build -maxdepth 3 -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
  \( -path 'build/framework/*' -o -path 'build/engine/*' -o -path 'build/dsp/*' -o -path 'build/analytics/*' \
     -o -path 'build/tools/*' -o -path 'build/tests/*' -o -path 'build/bench/*' -o -path 'build/shell/*' \) \
  ! -name '*.cmake' | sort | sed 's/^/  /'
