// The pixel data of a PNG, deflated on several threads.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cli/image.h"

namespace rawcli {

// The pixel data of the default encoding is compressed on several threads as parallel PNG
// encoders do: the rows are cut into strips, each strip becomes raw deflate blocks that end
// on a byte boundary (a sync flush, not a final block), and the strips joined behind one zlib
// header with the Adler-32 of the whole form a single valid zlib stream. A strip starts with
// an empty dictionary, which costs a few bytes; its first row still filters against the row
// above it, so the filtered bytes are the same as one encoder's.
//
// The zlib header written in front of the strips names this level.
constexpr int kFastLevel = 1;

// One strip of rows and its compressed bytes.
struct PngStrip {
  int32_t firstRow = 0, endRow = 0;
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  uLong adler = 1;
  uLong rawBytes = 0;
  bool last = false;  // the image's last strip, which ends the zlib stream
  bool failed = false;
};

// The strips that an image `height` rows high is cut into for `threads` threads, their rows
// set and nothing compressed yet: four a thread, so that threads that finish early find work.
std::vector<PngStrip> PngStripsOf(int32_t height, int threads);

// Up-filters and deflates `strips` (some of PngStripsOf's, taken from `image`'s rows) on
// `threads` threads; false when zlib failed (throws std::bad_alloc when memory ran out).
bool CompressPngStrips(const Image& image, int threads, std::span<PngStrip> strips);

}  // namespace rawcli
