#!/usr/bin/env bash
# Builds everything and runs the whole test suite: Linux (unit, end to end), then
# the Windows cross-build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh g++-mingw-w64-x86-64-posix wine wine64

export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
cmake --workflow --preset default

# Wine needs its prefix before the first test lists its cases through it.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all LANG=C.UTF-8
mkdir -p build/windows
"$(tools/wine-launcher.sh)" wineboot --init >/dev/null 2>&1
cmake --workflow --preset windows
