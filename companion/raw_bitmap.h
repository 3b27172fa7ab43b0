// RawBitmap's instance data and its construction rules, usable without a host for tests.
#pragma once

#include <cstdint>

#include "companion/companion.h"
#include "framework/records.h"

namespace rawcompanion {

// The record comes first: the library reads it at the class's data offset.
struct BitmapData {
  rawfx::RawBitmapRecord record;
  void* ownedPixels;  // allocated by the bitmap (nil block), freed by its destructor
  REALobject block;   // the MemoryBlock whose bytes are the pixels; one reference held
};

// Checks a construction request and, when it is acceptable, fills every layout field of
// `layout` (pixels null, valid 0) and the byte count the pixels need. Refuses, returning
// false, anything outside the construction rules of companion.h.
bool PlanBitmap(int32_t width, int32_t height, int32_t rowBytes, int32_t format,
                rawfx::RawBitmapRecord* layout, int64_t* bytes);

}  // namespace rawcompanion
