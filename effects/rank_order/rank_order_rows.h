// The rank-order row workers. Each pixel gets the window that exists around it: 3x3 inside,
// 2 columns at the first and last pixel of a row, 2 rows in the first and last row (and 1
// column or row in single-column or single-row images).
#pragma once

#include <cstdint>

#include "effects/rank_order/rank_order_job.h"
#include "framework/filter_job.h"
#include "framework/stores.h"
#include "framework/vector_isa.h"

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

// The forms of the row-at-once path: one per VectorIsa, and a 512-bit one (AVX-512 BW) that is
// rank order's alone. It is chosen here rather than added to VectorIsa, whose dispatchers
// elsewhere would take a value they have no form for as "run the reference path".
enum class RankForm : int32_t { kReference, kSse2, kAvx2, kAvx512, kNeon };

RankForm BestRankForm();           // the fastest this processor runs
bool RankFormRuns(RankForm form);  // kReference always does
const char* RankFormName(RankForm form);
RankForm RankFormOf(VectorIsa isa);

// The workers with the form pinned; kReference is the reference path, one kernel call per
// pixel. The workers above use BestRankForm() and Stores::kBySize. A VectorIsa pins its own
// form (kAvx2: the 256-bit one).
int32_t RankOrderRowsOn(RankForm form, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsMasked8On(RankForm form, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsMasked16On(RankForm form, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsOn(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsMasked8On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t RankOrderRowsMasked16On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);

}  // namespace rawfx
