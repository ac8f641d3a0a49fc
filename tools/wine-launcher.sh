#!/usr/bin/env bash
# Prints the path of Wine's 64-bit launcher, which Debian keeps off the PATH.
set -euo pipefail
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    echo "$candidate"
    exit 0
  fi
done
echo "Wine's launcher not found (install Debian's wine64)" >&2
exit 1
