// RawBitmap's instance data and its construction rules, usable without a host for tests.
#pragma once

#include <cstdint>

#include "companion/companion.h"
#include "framework/records.h"

namespace rawcompanion {

// The record comes first: the library reads it at the class's data offset.
struct BitmapData {
  rawfx::RawBitmapRecord record;
  void* ownedPixels;   // allocated by the bitmap (nil block), freed by its destructor
  REALobject block;    // the MemoryBlock whose bytes are the pixels; one reference held
  size_t mappedBytes;  // non-zero when ownedPixels is a mapping of its own (result bitmaps)
};

// Checks a construction request and, when it is acceptable, fills every layout field of
// `layout` (pixels null, valid 0) and the byte count the pixels need. Refuses, returning
// false, anything outside the construction rules of companion.h.
bool PlanBitmap(int32_t width, int32_t height, int32_t rowBytes, int32_t format,
                rawfx::RawBitmapRecord* layout, int64_t* bytes);

// A packed bitmap (rowBytes 0) for the engine's result, which its workers write whole: nil
// where the constructor would give an invalid bitmap. Its pixels are not cleared on the
// calling thread. A large one is a fresh mapping of its own, whose pages the system gives as
// zeros when they are first written, so the threads that write the rows fault them in, in
// parallel and on their own cores; a row that no worker reaches (a cancelled run) still
// reads as zero, as in a bitmap an application makes. A small one comes from calloc, whose
// clearing costs less than a mapping.
REALobject NewResultBitmap(rawhost::Host& host, int32_t width, int32_t height, int32_t format);

}  // namespace rawcompanion
