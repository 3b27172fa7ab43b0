#!/usr/bin/env bash
# Builds the plugin and its release archive twice for each preset named (native and win64 when
# none is), from two copies of the tree in folders of different names and depths, one after
# the other under a different umask and time zone, and fails unless both builds give the same
# bytes. Only the library is built (no tests, bench or tool), which keeps the check short.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=(native win64)
[ $# -gt 0 ] && presets=("$@")
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
jobs=${JOBS:-8}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
first="$scratch/a"
second="$scratch/second/copy of the tree/rawfx"
# The files git knows, committed or not, as a user's checkout would hold them.
for tree in "$first" "$second"; do
  mkdir -p "$tree"
  git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$tree"
done

build() {  # build TREE PRESET: the plugin and the archive, in TREE/build/PRESET
  (cd "$1" && cmake --preset "$2" -DRAWFX_BUILD_TESTS=OFF -DRAWFX_BUILD_BENCH=OFF \
      -DRAWFX_BUILD_CLI=OFF >/dev/null &&
    cmake --build --preset "$2" -j "$jobs" --target package >/dev/null)
}

status=0
compared=0
for preset in "${presets[@]}"; do
  (umask 022 && TZ=UTC build "$first" "$preset")
  (umask 002 && TZ=Asia/Tokyo build "$second" "$preset")
  for file in $(cd "$first/build/$preset" && ls bin/*.dll bin/*.so package/*.zip package/*.tar.gz 2>/dev/null); do
    compared=$((compared + 1))
    if cmp -s "$first/build/$preset/$file" "$second/build/$preset/$file"; then
      echo "check-reproducible: $preset: $file is the same in both builds ($(sha256sum <"$first/build/$preset/$file" | cut -c1-16))"
    else
      echo "check-reproducible: $preset: $file differs between the two builds" >&2
      status=1
    fi
  done
done
if [ "$compared" -eq 0 ]; then
  echo "check-reproducible: no plugin or archive was built" >&2
  exit 1
fi
exit $status
