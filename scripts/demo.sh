#!/usr/bin/env bash
# Installs only what the demo needs (a compiler, CMake, Ninja, libpng, libvips, and libjpeg,
# libtiff and libwebp for the tool's own writers: the tests, the benchmarks and the other
# presets' toolchains are left out), builds rawfx and runs the demo on
# the bundled sample: every effect applied, results and a gallery written to demo-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
pkgs=(g++ cmake ninja-build libpng-dev zlib1g-dev libvips-dev libjpeg-dev libtiff-dev libwebp-dev
      pkg-config)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "demo: installed ${missing[*]}"
fi
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRAWFX_BUILD_TESTS=OFF -DRAWFX_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"
./build/demo/bin/rawfx demo "${1:-demo-out}"
