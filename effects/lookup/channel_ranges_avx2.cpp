// The range kernels for AVX2, compiled with -mavx2 and run only where the processor has it.
#include <cstring>

#include "effects/lookup/channel_ranges_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX2
#include "framework/vector_ops_avx2.h"

namespace rawfx::avx2 {
namespace {

using U8 = Bytes;
using U16 = Words;

#include "effects/lookup/channel_ranges_simd.inl"

}  // namespace

const RangeGroupsForms kRangeGroupsForms = {&RangeGroupsOf<U8, U16>};

}  // namespace rawfx::avx2

#elif RAWFX_X86
#error "channel_ranges_avx2.cpp is compiled with the AVX2 flags: rawfx_isa_sources(avx2 ...)"
#endif
