#!/usr/bin/env bash
# Proves the CLI under faults: the whole suite (fault table included) under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer (there without the replays of the reply
# handling: they run on one thread, where no race can be, and are most of that build's test time),
# then a bounded fuzzing run of the reply handling. Any finding fails.
# Usage: tools/check-faults.sh [FUZZ_SECONDS]   (default 60)
# FUZZ_SECONDS is fuzzing time on one core: it is spread over the machine's cores, one libFuzzer
# worker each, which run about as many inputs in that share of the time.
set -euo pipefail
cd "$(dirname "$0")/.."

# The sanitizer builds use clang, which builds instrumented code in about half the time gcc takes.
tools/install-dependencies.sh clang libclang-rt-14-dev
export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
# The end-to-end cases isolate themselves, so they run side by side (see tools/test.sh).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$((4 * $(nproc)))}"

step() {
  local started=$SECONDS
  echo "== $1"
  shift
  "$@"
  echo "== done in $((SECONDS - started)) s"
}

step "AddressSanitizer + UndefinedBehaviorSanitizer: unit and end-to-end tests" cmake --workflow --preset asan
step "ThreadSanitizer: unit and end-to-end tests" cmake --workflow --preset tsan
cores="$(nproc)"
step "Fuzzing the reply handling" tools/fuzz.sh "$(( (${1:-60} + cores - 1) / cores ))" both "$cores"
