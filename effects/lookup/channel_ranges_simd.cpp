/*
 * Holds the table of range kernels per instruction set and the lookup into it, where a null result
 * sends callers to the portable lanes.
 */
#include "effects/lookup/channel_ranges_simd.h"

#include "effects/lookup/channel_scan_rows.h"

namespace rawfx {

constinit const VectorDispatch<RangeGroupsForms> kRangeGroupsDispatch({
    .avx2 = RAWFX_X86_FORMS(&avx2::kRangeGroupsForms),
});

RangeGroupsFn RangeGroupsFor(const RangeGroupsForms* forms, int32_t sampleBytes,
                             int32_t groupBytes) {
  return forms != nullptr ? forms->groupsFor(sampleBytes, groupBytes) : nullptr;
}

}  // namespace rawfx
