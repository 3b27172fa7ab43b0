#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test every preset:
# the i386 multilib toolchain, the mingw-w64 i686 cross compiler, Wine (32-bit),
# googletest sources, libpng, libvips (the tool's JPEG, TIFF and WebP), OpenCV, and for
# bench/whole_process.sh the vips and ImageMagick tools and GNU time. Needs root; does nothing
# that is already done.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang clang-format g++-multilib g++-mingw-w64-i686
      googletest libgtest-dev libbenchmark-dev libpng-dev libopencv-dev
      libvips-dev libvips-tools imagemagick time
      wine wine32 binutils-mingw-w64-i686 pkg-config)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32)
fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: installed ${missing[*]}"
