// The row-at-once path: the interior pixels of one destination row computed a vector of
// channel values at a time, compiled once per instruction set. It only ever stands in for
// the library's own kernels and writes the bytes they would write.
#pragma once

#include <cstdint>

namespace rawfx {

enum class RankOp : int32_t { kMin, kMax, kMedian };

// One destination row and the two or three source rows of its windows, or two destination
// rows whose 3-row windows overlap in two rows, in a layout where pixels follow each other
// without gaps (pixel bytes = channels x value bytes).
struct VectorRow {
  const uint8_t* row0;  // the window's top row
  const uint8_t* row1;
  const uint8_t* row2;  // null for the 2-row windows of the first and last row
  const uint8_t* row3;  // not null: dst1 is filtered from row1 to row3 too
  uint8_t* dst;
  uint8_t* dst1;
  int32_t width;          // pixels; the row holds width x pixelChannels values
  int32_t pixelChannels;  // 1 to 8
  int32_t keepChannel;    // copied from the window's top-left pixel; >= pixelChannels: none
  RankOp op;
  bool streaming;          // large images: write the vectors past the caches
  intptr_t prefetchBytes;  // how far ahead of the rows new to the caches to fetch
};

// Writes the interior pixels 1 to n - 1 that whole vectors reach (of both rows of a pair) and
// returns n; 1 when the row is too short for a single vector. The caller's kernels do every other
// pixel.
using VectorRowFn = int32_t (*)(const VectorRow& row);

// The row-at-once path's entry points in one instruction set, for 8- and 16-bit values. Each
// per-set file defines its own (rank_order_<set>.cpp); rank_order_rows.cpp lists them in its
// VectorDispatch.
struct RankRowForms {
  VectorRowFn row8;
  VectorRowFn row16;
};

namespace sse2 {
extern const RankRowForms kRankRowForms;
}
namespace avx2 {
extern const RankRowForms kRankRowForms;
}
namespace avx512bw {
extern const RankRowForms kRankRowForms;
}
namespace neon {
extern const RankRowForms kRankRowForms;
}

}  // namespace rawfx
