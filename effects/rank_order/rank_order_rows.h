// The rank-order row workers. Each pixel gets the window that exists around it: 3x3 inside,
// 2 columns at the first and last pixel of a row, 2 rows in the first and last row (and 1
// column or row in single-column or single-row images).
#pragma once

#include <cstdint>

#include "effects/rank_order/rank_order_job.h"
#include "framework/filter_job.h"
#include "framework/stores.h"
#include "framework/vector_dispatch.h"

namespace rawfx {

// The plain worker serves both depths: it only finds windows and calls the kernels.
int32_t RankOrderRows(RowRange* range);
// As RankOrderRows, then each pixel blended back towards the source by its mask value.
int32_t RankOrderRowsMasked8(RowRange* range);
int32_t RankOrderRowsMasked16(RowRange* range);

// The row-at-once path stands in for the payload's kernels only when they are the library's
// own (a pair that ChooseKernels gives) and the layout is one it handles.
bool UsesOwnKernels(const RankOrderJob& job);
bool VectorLayout(const RankOrderJob& job);

// The row-at-once path's forms per instruction set (SSE2, AVX2, AVX-512 BW, NEON).
struct RankRowForms;
extern const VectorDispatch<RankRowForms> kRankRowDispatch;

// The workers with the instruction set pinned; kReference is the reference path, one kernel
// call per pixel. The workers above run kRankRowDispatch.Best() and Stores::kBySize.
int32_t RankOrderRowsOn(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsMasked8On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsMasked16On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);

}  // namespace rawfx
