#!/usr/bin/env bash
# Installs what is missing, checks the formatting and the layers' includes, builds every preset with warnings as errors,
# runs clang-tidy over the library and runs every test suite: native, clang, m32 (i386 Linux),
# win32 (the DLL and tests under Wine), win64 (the 64-bit DLL and tests under 64-bit Wine),
# arm64 (ARM64 Linux, tests under qemu-user), asan (ASan+UBSan), tsan, and fuzz (each libFuzzer
# target for a few seconds; longer runs: scripts/fuzz.sh SECONDS). Each preset's tests include the
# clean-room check of its release archive; the shipped presets' builds are then checked to be
# reproducible (scripts/check-reproducible.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
presets=(native clang m32 win32 win64 arm64 asan tsan fuzz)
[ $# -gt 0 ] && presets=("$@")
start=$(date +%s)
bash scripts/check-format.sh
bash scripts/check-layers.sh
for preset in "${presets[@]}"; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
if [[ " ${presets[*]} " == *" native "* ]]; then
  bash scripts/check-tidy.sh build/native
fi
if [[ " ${presets[*]} " == *" win32 "* ]]; then
  # One Wine prefix for the win32 tests, created before they run in parallel.
  WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
fi
if [[ " ${presets[*]} " == *" win64 "* ]]; then
  # The win64 tests get a prefix of their own, a 64-bit one, made the same way.
  WINEPREFIX="$PWD/build/win64/wineprefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
fi
status=0
for preset in "${presets[@]}"; do
  echo "== test $preset"
  if [ "$preset" = fuzz ]; then
    bash scripts/fuzz.sh 5 || status=1
    continue
  fi
  ctest --preset "$preset" -j "$jobs" || status=1
done
# The shipped presets build twice, in two folders, and must give the same bytes.
shipped=()
for preset in native win32 win64 arm64; do
  [[ " ${presets[*]} " == *" $preset "* ]] && shipped+=("$preset")
done
if [ ${#shipped[@]} -gt 0 ]; then
  echo "== reproducible ${shipped[*]}"
  bash scripts/check-reproducible.sh "${shipped[@]}" || status=1
fi
echo "== all presets done in $(( $(date +%s) - start )) s"
exit $status
