// Companion bitmaps in the end-to-end tests: what their pixels are, row after row.
#pragma once

#include <cstdint>
#include <vector>

#include "companion/companion.h"
#include "host/host.h"

namespace rawfx_test {

// The pixel bytes of a bitmap, row after row, without row padding.
inline std::vector<uint8_t> PixelRows(rawhost::Host& host, rawfx::REALobject bitmap) {
  const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
    bytes.insert(bytes.end(), row, row + static_cast<intptr_t>(r.width) * r.pixelBytes);
  }
  return bytes;
}

}  // namespace rawfx_test
