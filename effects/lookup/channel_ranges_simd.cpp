/*
 * Picks the range kernel, asking avx2::RangeGroups only when AVX2 is requested and can run.
 */
#include "effects/lookup/channel_ranges_simd.h"

namespace rawfx {

RangeGroupsFn RangeGroupsFor(VectorIsa isa, int32_t sampleBytes, int32_t groupBytes) {
  if (isa != VectorIsa::kAvx2 || !VectorIsaRuns(isa)) return nullptr;
  return avx2::RangeGroups(sampleBytes, groupBytes);
}

}  // namespace rawfx
