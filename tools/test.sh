#!/usr/bin/env bash
# Builds everything and runs the whole test suite: Linux (unit, end to end), then
# the Windows cross-build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh g++-mingw-w64-x86-64-posix wine wine64

export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
# Each end-to-end case (each Windows shard) has a network namespace of its own and mostly waits
# for its programs, so several run per core.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$((4 * $(nproc)))}"
started=$SECONDS

# The Windows tests share one Wine prefix, made once before they start; Wine takes its time
# setting one up, so that happens while the Linux build and tests run.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all LANG=C.UTF-8
mkdir -p build/windows
"$(tools/wine-launcher.sh)" wineboot --init >build/windows/wineboot.log 2>&1 &
wineboot=$!
trap '[ -z "$wineboot" ] || kill "$wineboot" 2>/dev/null || true' EXIT

cmake --workflow --preset default
status=0
wait "$wineboot" || status=$?
wineboot=
[ "$status" -eq 0 ] || { cat build/windows/wineboot.log >&2; exit 1; }
cmake --workflow --preset windows
echo "== tools/test.sh: all tests passed in $((SECONDS - started)) s"
