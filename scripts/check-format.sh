#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format says; `clang-format -i` on the
# files it names mends them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inl')
clang-format --dry-run -Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted"
