// The rank-order job: the engine's header, then the two window kernels and the pixel shape
// they read. Kernels, workers and the effect's operations all meet in this record.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"
#include "framework/records.h"
#include "plugin/portability.h"

namespace rawfx {

// One destination pixel from the window whose top-left pixel is at `window`. Kernels reach
// the row step and the pixel shape through the job.
using WindowKernel = void (*)(const uint8_t* window, uint8_t* outPixel, const FilterJob* job,
                              int32_t columns, int32_t rows, int32_t rankPosition);

struct RankOrderJob {
  FilterJob header;
  WindowKernel borderKernel;    // windows of 2 columns or 2 rows
  WindowKernel interiorKernel;  // 3x3 windows
  uint16_t pixelChannels;       // channel values per pixel
  uint16_t keepChannel;         // copied from the window's top-left pixel; >= pixelChannels: none
};
RAWFX_SIZE_IS(RankOrderJob, 72);
RAWFX_AT(RankOrderJob, borderKernel, 60);
RAWFX_AT(RankOrderJob, interiorKernel, 64);
RAWFX_AT(RankOrderJob, pixelChannels, 68);
RAWFX_AT(RankOrderJob, keepChannel, 70);
RAWFX_SIZE_IS64(RankOrderJob, 112);
RAWFX_AT64(RankOrderJob, borderKernel, 88);
RAWFX_AT64(RankOrderJob, interiorKernel, 96);
RAWFX_AT64(RankOrderJob, pixelChannels, 104);
RAWFX_AT64(RankOrderJob, keepChannel, 106);

// RankOrderType values; every value other than MIN and MAX filters as MEDIAN.
enum RankOrderType : int32_t { kRankOrderMin = 0, kRankOrderMax = 1, kRankOrderMedian = 2 };

struct KernelPair {
  WindowKernel borderKernel;
  WindowKernel interiorKernel;
};

// The kernels for a depth (8 or 16 bits per channel) and a RankOrderType.
KernelPair ChooseKernels(int32_t rankOrderType, int32_t bitsPerChannel);

// Fills the payload from the source's layout; the header is the engine's to fill. A source
// of another depth gets the 8-bit kernels and is refused by the caller afterwards.
void PrepareRankOrderJob(RankOrderJob& job, const RawBitmapRecord& source, int32_t rankOrderType);

// The sorted position that picks a window's value: half the count rounded up, kept inside
// the window. This gives the interface's 2 of 4, 3 of 6 and 5 of 9 (the sixth smallest, not
// the median in the usual sense), and extends them to the 1, 2 and 3 pixel windows of
// single-row and single-column images.
constexpr int32_t RankPositionFor(int32_t count) {
  const int32_t half = (count + 1) / 2;
  return half < count - 1 ? half : (count > 0 ? count - 1 : 0);
}
static_assert(RankPositionFor(4) == 2 && RankPositionFor(6) == 3 && RankPositionFor(9) == 5);
static_assert(RankPositionFor(1) == 0 && RankPositionFor(2) == 1 && RankPositionFor(3) == 2);

}  // namespace rawfx
