/*
 * Registers the companion's classes with a host and gives C++ callers typed access to their
 * instances. Each New function asks the host for an object and then runs a declared constructor on
 * it through Host::Call, as two separate steps; a nil object ends the work before the second. The
 * accessors find the class by name and cast the instance's data to its record, so they must be
 * given an object of that class.
 */
#include "companion/companion.h"

#include "companion/companion_classes.h"
#include "framework/companion_interface.h"

namespace rawcompanion {

void Register(rawhost::Host& host) {
  host.RegisterClass(RawBitmapDeclaration());
  host.RegisterClass(RawBitmapMaskDeclaration());
  host.RegisterClass(RGBColorDeclaration());
  host.RegisterClass(ImageFilterDeclaration());
}

namespace {

REALobject ConstructedBitmap(rawhost::Host& host, REALobject block, int32_t width, int32_t height,
                             int32_t format, int32_t rowBytes) {
  REALobject bitmap = host.New("RawBitmap");
  if (bitmap == nullptr) return nullptr;
  // The constructor takes rowBytes before format, the reverse of this function's own parameters.
  // Both are int32_t, so a swap would compile without complaint.
  host.Call<void, REALobject, int32_t, int32_t, int32_t, int32_t>(
      bitmap, rawfx::kRawBitmapConstructor, block, width, height, rowBytes, format);
  // The constructor returns nothing, so the valid field is the only sign of a refusal. The object
  // exists even then, and its reference has to be dropped before nil is returned.
  if (RecordOf(host, bitmap).valid == 0) {
    host.Unlock(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace

REALobject NewRawBitmap(rawhost::Host& host, int32_t width, int32_t height, int32_t format,
                        int32_t rowBytes) {
  return ConstructedBitmap(host, nullptr, width, height, format, rowBytes);
}

REALobject NewRawBitmapOver(rawhost::Host& host, REALobject block, int32_t width, int32_t height,
                            int32_t format, int32_t rowBytes) {
  return ConstructedBitmap(host, block, width, height, format, rowBytes);
}

rawfx::RawBitmapRecord& RecordOf(rawhost::Host& host, REALobject bitmap) {
  return *static_cast<rawfx::RawBitmapRecord*>(host.DataOf(bitmap, host.FindClass("RawBitmap")));
}

REALobject NewMask(rawhost::Host& host, REALobject bitmap, bool inverted, uint8_t activeChannel) {
  REALobject mask = host.New("RawBitmapMask");
  if (mask == nullptr) return nullptr;
  // The result is not checked as a bitmap's is: a mask over a nil or invalid bitmap is still
  // returned, and reads 0 everywhere.
  host.Call<void, REALobject, bool, uint8_t>(mask, rawfx::kRawBitmapMaskConstructor, bitmap,
                                             inverted, activeChannel);
  return mask;
}

rawfx::MaskReader& MaskReaderOf(rawhost::Host& host, REALobject mask) {
  return *static_cast<rawfx::MaskReader*>(host.DataOf(mask, host.FindClass("RawBitmapMask")));
}

REALobject NewColor8(rawhost::Host& host, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  REALobject color = host.New("QuillmarColors.RGBColor");
  if (color == nullptr) return nullptr;
  host.Call<void, uint8_t, uint8_t, uint8_t, uint8_t>(color, kColorConstructor8, r, g, b, a);
  return color;
}

REALobject NewColor16(rawhost::Host& host, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  REALobject color = host.New("QuillmarColors.RGBColor");
  if (color == nullptr) return nullptr;
  // The explicit types select 16-bit arguments to match kColorConstructor16. A component of 51400
  // here equals 200 given to NewColor8: 200 x 257 = 51400, and 51400 >> 8 = 200.
  host.Call<void, uint16_t, uint16_t, uint16_t, uint16_t>(color, kColorConstructor16, r, g, b, a);
  return color;
}

rawfx::ColorRecord& ColorOf(rawhost::Host& host, REALobject color) {
  return *static_cast<rawfx::ColorRecord*>(
      host.DataOf(color, host.FindClass("QuillmarColors.RGBColor")));
}

}  // namespace rawcompanion
