#!/usr/bin/env bash
# Builds the reply-handling fuzzer (clang, libFuzzer) and runs it for a bounded time; a finding fails.
# Usage: tools/fuzz.sh [SECONDS]   (default 60; FUZZ_BUILD_DIR overrides build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build_dir="${FUZZ_BUILD_DIR:-build/fuzz}"

tools/install-dependencies.sh clang libclang-rt-14-dev
cmake --preset fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target vek_reply_fuzzer -j"$(nproc)" >/dev/null

# New inputs go to a scratch corpus, so the seeds in fuzz/corpus stay a handful of files.
work_corpus="$build_dir/corpus"
artifacts="$build_dir/artifacts"
mkdir -p "$work_corpus" "$artifacts"
log="$build_dir/fuzz.log"
status=0
"$build_dir/bin/vek_reply_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=262144 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$work_corpus" fuzz/corpus >"$log" 2>&1 || status=$?

executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log" >&2
  echo "fuzz: FAILED (status $status) after ${executions:-?} executions; the input is in $artifacts/" >&2
  exit 1
fi
echo "fuzz: no finding in ${seconds} s, ${executions:-?} executions (log: $log)"
