// The selective-colour row workers and the background-mask workers. Each reads only the job:
// the header, the payload and the two bitmap records.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"
#include "framework/stores.h"
#include "framework/vector_dispatch.h"

namespace rawfx {

// Kept colours copied, every other pixel through the payload's background function, alpha
// copied; the masked forms blend the result back towards the source by the mask value.
int32_t SelectiveRows8(RowRange* range);
int32_t SelectiveRows16(RowRange* range);
int32_t SelectiveRowsMasked8(RowRange* range);
int32_t SelectiveRowsMasked16(RowRange* range);

// One byte per pixel: 255 where a kept colour matches, 0 (or the instance mask's value)
// elsewhere. The masked forms read 8-bit mask values for both depths.
int32_t BackgroundMaskRows8(RowRange* range);
int32_t BackgroundMaskRows16(RowRange* range);
int32_t BackgroundMaskRowsMasked8(RowRange* range);
int32_t BackgroundMaskRowsMasked16(RowRange* range);

// The vector path's rows per instruction set (SSE2, AVX2).
struct VectorRowFns;
extern const VectorDispatch<VectorRowFns> kSelectiveRowDispatch;

// The workers with the instruction set pinned; kReference is the reference path, the specified
// per-pixel steps. The workers above run kSelectiveRowDispatch.Best() and Stores::kBySize.
int32_t SelectiveRows8On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t SelectiveRows16On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t SelectiveRowsMasked8On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t SelectiveRowsMasked16On(VectorIsa isa, RowRange* range, Stores stores = Stores::kBySize);
int32_t BackgroundMaskRows8On(VectorIsa isa, RowRange* range);
int32_t BackgroundMaskRows16On(VectorIsa isa, RowRange* range);
int32_t BackgroundMaskRowsMasked8On(VectorIsa isa, RowRange* range);
int32_t BackgroundMaskRowsMasked16On(VectorIsa isa, RowRange* range);

}  // namespace rawfx
