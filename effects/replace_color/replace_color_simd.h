// The exact-bound path of colour replacement. With the library's own distances, "the distance
// is at most threshold" is "the weighted sum of squares is at most a bound" (the distance of a
// sum never falls as the sum grows), so a pixel's match needs no root and no call; the bound
// is found once per range by asking the distance itself (MatchBound). The vector rows compute
// a vector of pixels at a time for packed pixels of 1 to 4 channel positions, compiled once
// per instruction set; they write the bytes the reference workers would write.
#pragma once

#include <cstdint>

namespace rawfx {

// How replaced pixels get their values: the fill colour, the inner shade (pixel + fill -
// key) or the outer shade (key + fill - pixel), each clamped to the value range.
enum class ShadeMode : int32_t { kFill, kInner, kOuter };

// Everything a pixel's new values depend on, per channel position, fixed for a range.
struct ReplacePlan {
  int32_t channels;    // positions per pixel, 1 to 8
  int32_t valueBytes;  // 1 or 2
  int32_t weight[8];   // the distance's weights of the roles (red, green, blue) at a position
  int32_t key[8];      // the source colour (8-bit work: its low bytes)
  int32_t fill[8];
  bool replaces[8];  // false for the alpha position unless replaceAlpha
  ShadeMode mode;
  bool outerFill;    // replace the pixels that do not match
  int64_t bound;     // the largest weighted sum of squares that matches
  int32_t reach;     // one position: the largest |value - key| that matches, at most the maximum
  int32_t maxValue;  // 255 or 65535
};

// Writes the first n pixels of the row that whole vectors reach and returns n; the caller
// does the others. `mask` holds one mask value per pixel of the row, or is null without mask.
using ReplaceRowFn = int32_t (*)(const ReplacePlan& plan, const uint8_t* src, uint8_t* dst,
                                 int32_t width, const uint16_t* mask);

// The vector rows of one instruction set: the row for a layout of 1 to 4 positions of 1 or 2
// bytes, null where it has none. Each per-set file defines its own; replace_color_rows.cpp
// lists them in its VectorDispatch.
struct ReplaceRowForms {
  ReplaceRowFn (*rowFor)(int32_t channels, int32_t valueBytes);
};

namespace sse2 {
extern const ReplaceRowForms kReplaceRowForms;
}
namespace avx2 {
extern const ReplaceRowForms kReplaceRowForms;
}

}  // namespace rawfx
