#!/usr/bin/env bash
# Builds the reply-handling fuzzers (clang, libFuzzer) and runs them for a bounded time; a finding fails.
# Usage: tools/fuzz.sh [SECONDS] [short|long|both] [JOBS]
#   SECONDS  the whole run (default 60); with both, each depth gets half
#   short    streams of up to 4 KiB: many inputs a second (guided by coverage and by the bytes the
#            code compares with memcmp, not by every integer comparison: tracing those took a
#            quarter of each run)
#   long     streams of up to 256 KiB: the reader's blocks and the read loop's growing buffer, with
#            every comparison traced
#   JOBS     fuzzing processes side by side (libFuzzer's -jobs/-workers: each runs the whole time; default 1)
# FUZZ_BUILD_DIR overrides build/fuzz; each depth is built in a directory of its own there.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
kinds="${2:-both}"
jobs="${3:-1}"
case "$kinds" in
  both) kinds="short long"; seconds=$((seconds / 2)) ;;
  short | long) ;;
  *) echo "usage: tools/fuzz.sh [SECONDS] [short|long|both] [JOBS]" >&2; exit 2 ;;
esac
build_dir="${FUZZ_BUILD_DIR:-build/fuzz}"

tools/install-dependencies.sh clang libclang-rt-14-dev

root="$(pwd)"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
# The depths are built side by side: each build keeps about one core busy (a few large batches).
builds=()
for kind in $kinds; do
  trace_comparisons=ON
  [ "$kind" = short ] && trace_comparisons=OFF
  (
    cmake --preset fuzz -B "$build_dir/$kind" -DVEK_FUZZ_TRACE_COMPARISONS="$trace_comparisons" >/dev/null
    cmake --build "$build_dir/$kind" --target "vek_reply_fuzzer_$kind" -j"$(nproc)" >/dev/null
  ) &
  builds+=("$!")
done
for build in "${builds[@]}"; do
  wait "$build" || { echo "fuzz: building a fuzzer failed" >&2; exit 1; }
done

for kind in $kinds; do
  # The inputs are short either way: a repeat count makes the long streams (see fuzz/fuzz_input.hpp).
  max_len=4096
  [ "$kind" = long ] && max_len=262144
  # New inputs go to a scratch corpus per depth, so the seeds in fuzz/corpus stay a handful of files.
  work_corpus="$build_dir/$kind/corpus"
  artifacts="$build_dir/$kind/artifacts"
  # With several processes libFuzzer writes each one's log as fuzz-N.log in the current directory.
  run_dir="$build_dir/$kind/run"
  rm -rf "$run_dir"
  mkdir -p "$work_corpus" "$artifacts" "$run_dir"
  log="$build_dir/$kind/fuzz.log"
  side_by_side=()
  # Independent workers rather than -fork: fork mode restarts its jobs every few seconds and runs at
  # about half the pace.
  [ "$jobs" -gt 1 ] && side_by_side=(-jobs="$jobs" -workers="$jobs")
  status=0
  (cd "$run_dir" && "$build_dir/$kind/bin/vek_reply_fuzzer_$kind" "${side_by_side[@]}" -max_total_time="$seconds" \
    -timeout=10 -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work_corpus" "$root/fuzz/corpus") >"$log" 2>&1 || status=$?
  logs=("$log")
  [ "$jobs" -gt 1 ] && logs=("$run_dir"/fuzz-*.log)
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" | awk '{ total += $1 } END { print total + 0 }')"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "${logs[@]}" >&2
    echo "fuzz $kind: FAILED (status $status) after $executions executions; the input is in $artifacts/" >&2
    exit 1
  fi
  echo "fuzz $kind: no finding in ${seconds} s on $jobs process(es), $executions executions (logs: ${logs[*]})"
done
