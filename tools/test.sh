#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit tests, then end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/test -j"$(nproc)"
ctest --test-dir build/test --output-on-failure
