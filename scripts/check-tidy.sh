#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the library's sources (plugin/,
# framework/, effects/), using the compile commands of a configured build (default: native).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: configure $build first" >&2; exit 2; }
mapfile -t files < <(git ls-files 'plugin/*.cpp' 'framework/*.cpp' 'effects/*.cpp')
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy --quiet -p "$build" 2>/dev/null
echo "check-tidy: ${#files[@]} library files clean"
