#!/usr/bin/env bash
# Checks the C++ layout (.clang-format) of every source and runs clang-tidy (.clang-tidy) on the
# programs' sources. Usage: tools/check-style.sh   (fails on any difference or finding)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-dependencies.sh clang-format clang-tidy

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files follow .clang-format"

# The Linux build's compile commands; the Windows files are checked by the cross-compiler's warnings.
# File by file, so that each source is checked on its own includes.
cmake -S . -B build/tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=OFF -DVEK_BUILD_TESTS=OFF >/dev/null
mapfile -t programs < <(git ls-files 'CommandLineProxy/client/*.cpp' 'CommandLineProxy/standin/*.cpp' | grep -v '_win32\.cpp$')
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/tidy --quiet
echo "clang-tidy: ${#programs[@]} files, no finding"
