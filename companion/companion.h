// rawcompanion: a stand-in for the companion plugin. It registers, through the host,
// MPImageFilterRaw (with the filter engine), RawBitmap, RawBitmapMask and
// QuillmarColors.RGBColor, and gives tools and tests typed helpers over them.
#pragma once

#include <cstdint>

#include "framework/filter_engine.h"
#include "framework/records.h"
#include "host/host.h"

namespace rawcompanion {

using rawfx::REALobject;

// Registers the companion's classes; call before the plugin starts.
void Register(rawhost::Host& host);

// RawBitmap.RawBitmapFormat values. Index fields are byte offsets in both depths.
enum RawBitmapFormat : int32_t {
  kGray8 = 0,
  kGray16 = 1,
  kGrayAlpha8 = 2,
  kRGB8 = 3,
  kBGR8 = 4,
  kRGBA8 = 5,
  kBGRA8 = 6,
  kARGB8 = 7,
  kABGR8 = 8,
  kRGB16 = 9,
  kBGR16 = 10,
  kRGBA16 = 11,
  kBGRA16 = 12,
  kPremultipliedRGBA8 = 13,  // formats 13 to 16 are premultiplied or packed layouts
  kPremultipliedBGRA8 = 14,
  kPremultipliedARGB8 = 15,
  kPremultipliedRGBA16 = 16,
  kARGB16 = 17,
  kABGR16 = 18,
  kRGBX8 = 19,  // colour with an unused fourth byte: no alpha
  kXRGB8 = 20,
  kRGBA32F = 21,  // 32-bit float channels: neither 8 nor 16 bits
  kGrayAlpha16 = 22,
  kAlphaGray8 = 23,
};

struct FormatInfo {
  int32_t format;
  const char* name;
  int32_t channelCount;
  int32_t bitsPerChannel;
  int32_t pixelBytes;
  uint8_t redIndex, greenIndex, blueIndex, alphaIndex;  // 255: no such channel
  bool hasAlpha;
};
constexpr uint8_t kNoChannel = 255;

const FormatInfo* FindFormat(int32_t format);  // nullptr when unknown
const FormatInfo* FormatTable(int32_t* count);

// New RawBitmap through its declared constructor with a nil MemoryBlock: pixels owned by the
// bitmap, zeroed. rowBytes 0 means width x pixelBytes. Returns nil when the request is refused
// (the constructed object is released). The caller owns one reference.
REALobject NewRawBitmap(rawhost::Host& host, int32_t width, int32_t height, int32_t format,
                        int32_t rowBytes = 0);
rawfx::RawBitmapRecord& RecordOf(rawhost::Host& host, REALobject bitmap);

// New RawBitmapMask over a bitmap (one reference for the caller; the mask holds one on the
// bitmap).
REALobject NewMask(rawhost::Host& host, REALobject bitmap, bool inverted = false,
                   uint8_t activeChannel = 0);

// New QuillmarColors.RGBColor (opaque black when constructed without components).
REALobject NewColor8(rawhost::Host& host, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
REALobject NewColor16(rawhost::Host& host, uint16_t r, uint16_t g, uint16_t b,
                      uint16_t a = 65535);
rawfx::ColorRecord& ColorOf(rawhost::Host& host, REALobject color);

// The engine's thread pool: one thread per hardware thread unless set.
void SetThreadCount(int threads);  // 0: back to the default
int ThreadCount();

// The engine's view of an effect instance (status, busy, progress, cancel), as the
// MPImageFilterRaw methods and properties expose them to the language.
rawfx::FilterBase& FilterBaseOf(rawhost::Host& host, REALobject effect);

}  // namespace rawcompanion
