// The row-at-once path for AVX2. Only this file is compiled with -mavx2, and its code runs
// only where the processor reports AVX2.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX2
#include "framework/vector_ops_avx2.h"

namespace rawfx::avx2 {
namespace {

using U8 = Bytes;
using U16 = Words;

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

const RankRowForms kRankRowForms = {&FilterRow<U8>, &FilterRow<U16>};

}  // namespace rawfx::avx2

#elif RAWFX_X86
#error "rank_order_avx2.cpp is compiled with the AVX2 flags: rawfx_isa_sources(avx2 ...)"
#endif
