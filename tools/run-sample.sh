#!/usr/bin/env bash
# Builds VEK-Converter-CLI and the stand-in converter (with their manual pages), then converts the
# bundled sample with them.
set -euo pipefail
cd "$(dirname "$0")/.."

# scdoc builds the manual pages into build/release/man/, which man-db's `man -l` shows.
tools/install-dependencies.sh scdoc man-db
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null

output=build/sample-output.txt
echo "\$ VEK-Converter-CLI samples/meeting-notes.txt $output"
status=0
build/release/bin/VEK-Converter-CLI samples/meeting-notes.txt "$output" || status=$?
echo "(exit status $status)"
[ "$status" -eq 0 ] && echo "Converted text is in $output"
exit "$status"
