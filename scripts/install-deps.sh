#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test every preset:
# the i386 multilib toolchain, the mingw-w64 i686 and x86-64 cross compilers, Wine (32- and
# 64-bit), the ARM64 cross compiler with its C library and qemu-user, googletest sources,
# libpng, libvips (the tool's JPEG and TIFF reader), libjpeg and libtiff (its JPEG and TIFF
# writers; libtiff is also the tests' second reader of TIFF files), libwebp (its WebP), Pillow
# (python3-pil, the tests' independent decoder of every format), OpenCV, chromium for the
# gallery's browser test, clang's runtimes for libFuzzer (the fuzz preset), for
# bench/whole_process.sh the vips and ImageMagick tools and GNU time, zip for the Windows
# release archives, and GNU parallel for the CLI's parallel-jobs test. Needs root; does nothing
# that is already done.
#
# Optional, not installed here: gnuplot-nox, for bench/plot_scaling.sh's plots only (that script
# installs it itself when it is missing; CI does not run it).
#
# Debian's g++-multilib conflicts with its ARM64 cross compiler (both would own /usr/include/asm):
# the versioned multilib packages and the i386 kernel headers give -m32 the same without it.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang clang-format g++-12-multilib linux-libc-dev:i386
      g++-mingw-w64-i686 googletest libgtest-dev libbenchmark-dev libpng-dev libopencv-dev
      wine wine32 binutils-mingw-w64-i686 pkg-config
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
      g++-aarch64-linux-gnu libc6-arm64-cross qemu-user chromium
      libclang-rt-14-dev libvips-dev libwebp-dev libtiff-dev libvips-tools imagemagick time zip
      parallel libjpeg-dev python3-pil)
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
