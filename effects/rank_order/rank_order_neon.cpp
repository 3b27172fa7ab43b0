// The row-at-once path for NEON, part of every ARM64 processor. It is the SSE2 form's twin:
// the same computation (rank_order_simd.inl) over 128-bit registers, with unsigned 16-bit
// minimum and maximum of its own, so no sign flip.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_NEON
#include "framework/vector_ops_neon.h"

namespace rawfx::neon {
namespace {

using U8 = Bytes;
using U16 = Words;

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

const RankRowForms kRankRowForms = {&FilterRow<U8>, &FilterRow<U16>};

}  // namespace rawfx::neon

#elif RAWFX_ARM64
#error "rank_order_neon.cpp is compiled for NEON: the ARM64 baseline"
#endif
