// The colour-replacement row workers: per pixel, the payload's distance between the pixel's
// red, green and blue and the source colour decides whether the pixel matches; matching pixels
// (or, with outerFill, the others) take the fill colour or its shade, and the masked workers
// blend the result back towards the source pixel.
#pragma once

#include <cstdint>

#include "effects/replace_color/replace_color_job.h"
#include "framework/filter_job.h"
#include "framework/vector_dispatch.h"

namespace rawfx {

int32_t ReplaceColorRows8(RowRange* range);
int32_t ReplaceColorRows16(RowRange* range);
int32_t ReplaceColorRowsMasked8(RowRange* range);
int32_t ReplaceColorRowsMasked16(RowRange* range);

// The exact-bound path stands in for the per-pixel distance calls only when the payload names
// the library's own distance of the depth (valueBytes 1 or 2) and every position it reads lies
// inside the pixel; it works a vector of pixels at a time where VectorLayout holds.
bool UsesOwnDistance(const ReplaceColorJob& job, int32_t valueBytes);
bool VectorLayout(const ReplaceColorJob& job, int32_t valueBytes);

// The vector rows per instruction set (SSE2, AVX2).
struct ReplaceRowForms;
extern const VectorDispatch<ReplaceRowForms> kReplaceRowDispatch;

// The workers with the instruction set pinned; kReference is the reference path, one distance call
// per pixel. The workers above run kReplaceRowDispatch.Best().
int32_t ReplaceColorRows8On(VectorIsa isa, RowRange* range);
int32_t ReplaceColorRows16On(VectorIsa isa, RowRange* range);
int32_t ReplaceColorRowsMasked8On(VectorIsa isa, RowRange* range);
int32_t ReplaceColorRowsMasked16On(VectorIsa isa, RowRange* range);

}  // namespace rawfx
