#include "effects/rank_order/rank_order_job.h"

#include "effects/rank_order/window_kernels.h"

namespace rawfx {

KernelPair ChooseKernels(int32_t rankOrderType, int32_t bitsPerChannel) {
  const bool wide = bitsPerChannel == 16;
  switch (rankOrderType) {
    case kRankOrderMin:
      return wide ? KernelPair{&MinKernel16, &Min3x3Kernel16}
                  : KernelPair{&MinKernel8, &Min3x3Kernel8};
    case kRankOrderMax:
      return wide ? KernelPair{&MaxKernel16, &Max3x3Kernel16}
                  : KernelPair{&MaxKernel8, &Max3x3Kernel8};
    default:  // MEDIAN, and every value out of range
      return wide ? KernelPair{&RankKernel16, &RankKernel16}
                  : KernelPair{&RankKernel8, &RankKernel8};
  }
}

void PrepareRankOrderJob(RankOrderJob& job, const RawBitmapRecord& source, int32_t rankOrderType) {
  const KernelPair kernels = ChooseKernels(rankOrderType, source.bitsPerChannel);
  job.borderKernel = kernels.borderKernel;
  job.interiorKernel = kernels.interiorKernel;
  // keepChannel comes from alphaIndex for every layout, alpha or not: an index past the
  // pixel (the companion's "no channel") names no channel, and every channel is filtered.
  if (source.bitsPerChannel == 16) {
    job.pixelChannels = static_cast<uint16_t>(source.pixelBytes >> 1);
    job.keepChannel = static_cast<uint16_t>(source.alphaIndex >> 1);
  } else {
    job.pixelChannels = static_cast<uint16_t>(source.pixelBytes);
    job.keepChannel = source.alphaIndex;
  }
}

}  // namespace rawfx
