#!/usr/bin/env bash
# Builds the release into dist/: for each shipped preset (native, win32, win64, arm64, or those
# named) the library, and on native the tool, in build/release/<preset> without tests or
# benchmarks, then its packages (cmake --build ... --target package); dist/ gets the archives,
# the Debian package and SHA256SUMS. The same commit gives the same bytes on every run:
# SOURCE_DATE_EPOCH is the last commit's time, and the umask is fixed because CPack's Debian
# writer gives the package's members the packager's file modes.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
umask 022
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
jobs=${JOBS:-$(nproc)}
presets=(native win32 win64 arm64)
[ $# -gt 0 ] && presets=("$@")
commit=$(git rev-parse --short HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the tree has uncommitted changes: dist/ will not be what commit $commit builds" >&2
fi
rm -rf dist
mkdir dist
for preset in "${presets[@]}"; do
  echo "== release $preset"
  dir="build/release/$preset"
  cmake --preset "$preset" -B "$dir" -DRAWFX_BUILD_TESTS=OFF -DRAWFX_BUILD_BENCH=OFF >/dev/null
  rm -rf "$dir/package"
  cmake --build "$dir" -j "$jobs" --target package >/dev/null
  packages=("$dir"/package/*.zip "$dir"/package/*.tar.gz "$dir"/package/*.deb)
  if [ ${#packages[@]} -eq 0 ]; then
    echo "release: $preset made no package" >&2
    exit 1
  fi
  cp "${packages[@]}" dist/
done
(cd dist && LC_ALL=C ls | grep -v '^SHA256SUMS$' | xargs sha256sum >SHA256SUMS)
echo "release: commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
(cd dist && LC_ALL=C ls -l --time-style=+ | tail -n +2)
