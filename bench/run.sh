#!/usr/bin/env bash
# Builds the relay benchmarks in Release, runs them, and writes build/bench/report.txt (also printed).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
# Port 8086 and the turn's name belong to the network namespace: the runs that meet there go into a
# namespace of their own where one can be made (as root, or in a user namespace), so that nothing
# else on the machine is met or disturbed; elsewhere this lock keeps them apart from other runs of
# this script.
port_lock=/tmp/vek-port-8086.lock
isolated() {
  if command -v ip >/dev/null; then
    for how in --net "--net --map-root-user"; do
      # shellcheck disable=SC2086 # two words where a user namespace is needed
      if unshare $how true 2>/dev/null; then
        unshare $how bash -c 'ip link set lo up && exec "$@"' isolated "$@"
        return
      fi
    done
  fi
  flock "$port_lock" "$@"
}

"$root/tools/install-dependencies.sh" libbenchmark-dev
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target vek_reply_handling_bench vek_relay_bench vek_turn_and_peer_bench >/dev/null
bin="$build/bin"
[ -x "$bin/vek_relay_bench" ] || { echo "bench/ is not part of the build (VEK_BUILD_BENCHMARKS)" >&2; exit 1; }

echo "== Reply handling (no I/O)"
"$bin/vek_reply_handling_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/reply_handling.csv" --benchmark_out_format=csv

echo "== Taking the turn and reading the port (no waiting)"
isolated "$bin/vek_turn_and_peer_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/turn_and_peer.csv" --benchmark_out_format=csv

echo "== Relay, end to end (on port 8086)"
# EARLIER_CLI: an earlier build of the CLI, measured beside this one.
earlier=()
[ -z "${EARLIER_CLI:-}" ] || earlier=(--earlier-cli "$EARLIER_CLI")
isolated "$bin/vek_relay_bench" --runs "${RELAY_RUNS:-9}" --targets "$build/relay_targets.txt" "${earlier[@]}" |
  tee "$build/relay.txt"

# Bytes per second of a median row, by the benchmark's name.
bytes_per_second() {
  awk -F, -v name="\"$1_median\"" '$1 == name { print $6 }' "$build/reply_handling.csv"
}
small_read=$(bytes_per_second "single_read/read_bytes:65536")
large_read=$(bytes_per_second "single_read/read_bytes:67108864")
linearity=$(awk -v small="$small_read" -v large="$large_read" 'BEGIN {
  ratio = small / large
  printf "Reply handling, cost per byte of a 64 MB read vs a 64 KB read: %.2fx (target <= 1.5x): %s\n",
    ratio, ratio <= 1.5 ? "met" : "NOT met" }')
whole_frame=$(bytes_per_second "large_frame_in_reads/read_bytes:0")
frame_in_reads=$(bytes_per_second "large_frame_in_reads/read_bytes:4096")
searched_once=$(awk -v whole="$whole_frame" -v in_reads="$frame_in_reads" 'BEGIN {
  ratio = whole / in_reads
  printf "Intake, one 64 MB frame in 4 KB reads vs in one read: %.2fx the time (target <= 1.3x): %s\n",
    ratio, ratio <= 1.3 ? "met" : "NOT met" }')
memchr_small=$(bytes_per_second "memchr_over_read/read_bytes:65536")
memchr_large=$(bytes_per_second "memchr_over_read/read_bytes:67108864")
memory_scale=$(awk -v small="$memchr_small" -v large="$memchr_large" 'BEGIN {
  printf "  (for scale, a bare memchr over the same reads: %.2fx, what memory alone adds here)\n", small / large }')

{
  echo "VEK-Converter-CLI relay benchmarks ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs)"
  echo
  echo "Reply handling, median of 3 (frames/s, bytes/s):"
  awk -F, 'NR > 1 && $1 ~ /_median"$/ {
    name = $1; gsub(/"|_median/, "", name)
    frames = $7 == "" ? "" : sprintf("%12.0f frames/s", $7)
    printf "  %-38s %21s  %8.0f MB/s\n", name, frames, $6 / 1e6 }' "$build/reply_handling.csv"
  echo
  awk -F, '$1 ~ /_median"$/ { name = $1; gsub(/"|_median/, "", name); us[name] = $3 }
    END {
      turn = us["take_and_give_up_the_turn"]; accepted = us["ask_who_holds_the_port/accepted:1"]
      waiting = us["ask_who_holds_the_port/accepted:0"]; look = us["look_whether_the_port_is_listened_on"]
      end_of_run = us["end_of_a_run_whose_converter_runs_on"]
      printf "Added to a run that does not wait, median of 5: taking the turn %.1f us, asking who holds the port %.1f us (%.1f us before the converter has accepted), %.1f us in all\n",
        turn, accepted, waiting, turn + accepted
      printf "Listing the listeners before each connection attempt: %.1f us (about the width of the window the owner check cannot see)\n",
        us["list_the_listeners_before_connecting"]
      printf "End of a run: one look at the port %.1f us; the whole end of a run whose converter runs on without listening %.1f us (target <= 50 ms): %s\n",
        look, end_of_run, end_of_run <= 50000 ? "met" : "NOT met" }' "$build/turn_and_peer.csv"
  echo
  sed -n '/^Targets:/q;p' "$build/relay.txt"
  echo "Targets:"
  echo "$linearity"
  echo "$searched_once"
  echo "$memory_scale"
  cat "$build/relay_targets.txt"
} > "$build/report.txt"

echo
cat "$build/report.txt"
