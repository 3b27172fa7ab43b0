// Reading channel values out of a row of pixels.
#pragma once

#include <cstdint>

#include "framework/records.h"
#include "framework/samples.h"

namespace rawfx {

// A bitmap without pixel storage (one whose construction failed) has nothing to scan, whatever
// its sizes say; the engine refuses it afterwards.
inline int32_t RowsToScan(const RawBitmapRecord& source) {
  return source.pixels != nullptr ? source.height : 0;
}

inline const uint8_t* RowOf(const RawBitmapRecord& source, int32_t y) {
  return source.pixels + static_cast<intptr_t>(y) * source.rowBytes;
}

}  // namespace rawfx
