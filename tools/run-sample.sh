#!/usr/bin/env bash
# Builds VEK-Converter-CLI and the stand-in converter, then converts the bundled sample with them.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null

output=build/sample-output.txt
echo "\$ VEK-Converter-CLI samples/meeting-notes.txt $output"
status=0
build/release/bin/VEK-Converter-CLI samples/meeting-notes.txt "$output" || status=$?
echo "(exit status $status)"
[ "$status" -eq 0 ] && echo "Converted text is in $output"
exit "$status"
