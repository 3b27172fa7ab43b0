// The row-at-once path for AVX-512 (F and BW: byte and word lanes in 512-bit registers). Only
// this file is compiled for those sets, and its code runs only where the processor reports
// them; the other effects have no 512-bit forms and run their AVX2 ones there.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX512BW
#include "framework/vector_ops_avx512.h"

namespace rawfx::avx512bw {
namespace {

using U8 = Bytes;
using U16 = Words;

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

const RankRowForms kRankRowForms = {&FilterRow<U8>, &FilterRow<U16>};

}  // namespace rawfx::avx512bw

#elif RAWFX_X86
#error \
    "rank_order_avx512.cpp is compiled with the AVX-512 BW flags: rawfx_isa_sources(avx512bw ...)"
#endif
