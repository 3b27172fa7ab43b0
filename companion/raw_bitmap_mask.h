// RawBitmapMask's instance data: the MaskReader the workers call, then the mask's own fields.
// The reading rules are in companion.h; they are usable without a host for tests.
#pragma once

#include <cstdint>

#include "companion/companion.h"
#include "framework/filter_job.h"
#include "framework/records.h"

namespace rawcompanion {

struct MaskData {
  rawfx::MaskReader reader;  // first: the library reads it at the class's data offset
  REALobject bitmap;         // one reference held, or nil
  uint8_t inverted;
  uint8_t activeChannel;  // the channel actually read (0 when the requested one is absent)
  // Copied from the bitmap when the mask is constructed; a bitmap's pixels never move, and the
  // reference keeps them alive. `pixels` points at the active channel of the first pixel.
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  int32_t pixelBytes;
};

// Points the reader at `bitmap` (nil, invalid or not 8 or 16 bits: a mask that reads 0
// everywhere). Takes no reference.
void InitMask(MaskData& mask, const rawfx::RawBitmapRecord* bitmap, bool inverted,
              uint8_t activeChannel);

}  // namespace rawcompanion
