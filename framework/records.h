// Records owned by others that the library reads directly: the companion's bitmap and colour
// data and the host's array object. Every byte not named here belongs to its owner.
#pragma once

#include <cstdint>

#include "plugin/portability.h"

namespace rawfx {

struct RawBitmapRecord {
  int32_t width;
  int32_t height;
  uint8_t* pixels;  // first byte of row 0
  int32_t rowBytes;
  int32_t channelCount;  // values per pixel, alpha included; 1 or 2 means grey at redIndex
  uint8_t ownerWords20[8];
  int32_t pixelBytes;
  uint8_t ownerWords32[4];
  uint8_t redIndex;  // byte offsets inside a pixel, in both depths
  uint8_t greenIndex;
  uint8_t blueIndex;
  uint8_t alphaIndex;
  uint8_t owner40;
  uint8_t valid;
  uint8_t owner42[2];
  int32_t format;
  uint8_t ownerWords48[24];
  uint8_t hasAlpha;
  uint8_t bitsPerChannel;
  uint8_t owner74[2];
};
RAWFX_SIZE_IS(RawBitmapRecord, 76);
RAWFX_AT(RawBitmapRecord, width, 0);
RAWFX_AT(RawBitmapRecord, height, 4);
RAWFX_AT(RawBitmapRecord, pixels, 8);
RAWFX_AT(RawBitmapRecord, rowBytes, 12);
RAWFX_AT(RawBitmapRecord, channelCount, 16);
RAWFX_AT(RawBitmapRecord, pixelBytes, 28);
RAWFX_AT(RawBitmapRecord, redIndex, 36);
RAWFX_AT(RawBitmapRecord, greenIndex, 37);
RAWFX_AT(RawBitmapRecord, blueIndex, 38);
RAWFX_AT(RawBitmapRecord, alphaIndex, 39);
RAWFX_AT(RawBitmapRecord, valid, 41);
RAWFX_AT(RawBitmapRecord, format, 44);
RAWFX_AT(RawBitmapRecord, hasAlpha, 72);
RAWFX_AT(RawBitmapRecord, bitsPerChannel, 73);
RAWFX_SIZE_IS64(RawBitmapRecord, 80);
RAWFX_AT64(RawBitmapRecord, width, 0);
RAWFX_AT64(RawBitmapRecord, height, 4);
RAWFX_AT64(RawBitmapRecord, pixels, 8);
RAWFX_AT64(RawBitmapRecord, rowBytes, 16);
RAWFX_AT64(RawBitmapRecord, channelCount, 20);
RAWFX_AT64(RawBitmapRecord, pixelBytes, 32);
RAWFX_AT64(RawBitmapRecord, redIndex, 40);
RAWFX_AT64(RawBitmapRecord, greenIndex, 41);
RAWFX_AT64(RawBitmapRecord, blueIndex, 42);
RAWFX_AT64(RawBitmapRecord, alphaIndex, 43);
RAWFX_AT64(RawBitmapRecord, valid, 45);
RAWFX_AT64(RawBitmapRecord, format, 48);
RAWFX_AT64(RawBitmapRecord, hasAlpha, 76);
RAWFX_AT64(RawBitmapRecord, bitsPerChannel, 77);

struct ColorRecord {
  uint8_t red8;
  uint8_t green8;
  uint8_t blue8;
  uint8_t alpha8;  // 255 opaque
  uint16_t red16;
  uint16_t green16;
  uint16_t blue16;
  uint16_t alpha16;  // 65535 opaque
};
RAWFX_SIZE_IS(ColorRecord, 12);
RAWFX_AT(ColorRecord, alpha8, 3);
RAWFX_AT(ColorRecord, red16, 4);
RAWFX_AT(ColorRecord, alpha16, 10);
RAWFX_SIZE_IS64(ColorRecord, 12);
RAWFX_AT64(ColorRecord, alpha8, 3);
RAWFX_AT64(ColorRecord, red16, 4);
RAWFX_AT64(ColorRecord, alpha16, 10);

// The host's array object, as handed to a method for a parameter such as `red() as UInt8`.
struct HostArray {
  uint8_t hostWords0[28];
  uint8_t* elements;  // contiguous, one byte each for UInt8 arrays
  uint8_t hostWords32[4];
  int32_t countWord;  // at least 256 means at least 256 readable elements
};
RAWFX_AT(HostArray, elements, 28);
RAWFX_AT(HostArray, countWord, 36);
RAWFX_AT64(HostArray, elements, 32);
RAWFX_AT64(HostArray, countWord, 44);

}  // namespace rawfx
