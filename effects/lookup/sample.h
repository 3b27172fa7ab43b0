// Reading channel values out of a row of pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/records.h"

namespace rawfx {

// An unsigned 16-bit value in machine byte order at any byte address; the copy keeps the read
// defined whatever the alignment and compiles to one load.
inline uint16_t LoadSample16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A bitmap without pixel storage (one whose construction failed) has nothing to scan, whatever
// its sizes say; the engine refuses it afterwards.
inline int32_t RowsToScan(const RawBitmapRecord& source) {
  return source.pixels != nullptr ? source.height : 0;
}

inline const uint8_t* RowOf(const RawBitmapRecord& source, int32_t y) {
  return source.pixels + static_cast<intptr_t>(y) * source.rowBytes;
}

}  // namespace rawfx
