#include "effects/rank_order/rank_order_rows.h"

#include "effects/rank_order/rank_order_simd.h"
#include "effects/rank_order/window_kernels.h"
#include "effects/rank_order/window_medians.h"
#include "framework/row_worker.h"

namespace rawfx {
namespace {

struct OwnKernels {
  WindowKernel borderKernel;
  WindowKernel interiorKernel;
  RankOp op;
  int32_t valueBytes;
};

// Every pair that ChooseKernels hands out; any other pair keeps its per-pixel calls.
constexpr OwnKernels kOwnKernels[] = {
    {&MinKernel8, &Min3x3Kernel8, RankOp::kMin, 1},
    {&MaxKernel8, &Max3x3Kernel8, RankOp::kMax, 1},
    {&RankKernel8, &RankKernel8, RankOp::kMedian, 1},
    {&MinKernel16, &Min3x3Kernel16, RankOp::kMin, 2},
    {&MaxKernel16, &Max3x3Kernel16, RankOp::kMax, 2},
    {&RankKernel16, &RankKernel16, RankOp::kMedian, 2},
};

const OwnKernels* FindOwnKernels(const RankOrderJob& job) {
  for (const OwnKernels& own : kOwnKernels) {
    if (own.borderKernel == job.borderKernel && own.interiorKernel == job.interiorKernel) {
      return &own;
    }
  }
  return nullptr;
}

// The source rows of one destination row's windows.
struct RowWindows {
  const uint8_t* top;  // the windows' first row
  int32_t rows;        // 3 inside, 2 in the first and last row, 1 in a single-row image
};

RowWindows WindowsOfRow(const FilterJob& job, int32_t y) {
  const int32_t first = y > 0 ? y - 1 : 0;
  const int32_t last = y + 1 < job.height ? y + 1 : job.height - 1;
  return {job.srcPixels + static_cast<intptr_t>(first) * job.srcRowBytes, last - first + 1};
}

// One kernel call, with the window of pixel x: the payload's interior kernel for the full
// 3x3 window, its border kernel for every smaller one.
void FilterPixel(const RankOrderJob& job, const RowWindows& windows, uint8_t* dstRow, int32_t x) {
  const FilterJob& header = job.header;
  const int32_t first = x > 0 ? x - 1 : 0;
  const int32_t last = x + 1 < header.width ? x + 1 : header.width - 1;
  const int32_t columns = last - first + 1;
  const WindowKernel kernel =
      columns == 3 && windows.rows == 3 ? job.interiorKernel : job.borderKernel;
  kernel(windows.top + static_cast<intptr_t>(first) * header.srcPixelBytes,
         dstRow + static_cast<intptr_t>(x) * header.dstPixelBytes, &header, columns, windows.rows,
         RankPositionFor(columns * windows.rows));
}

// How a worker computes the filtered pixels of its rows, fixed once per range.
struct RowPlan {
  VectorRowFn vector;  // null: every pixel through the payload's kernels
  RankOp op;
  bool streaming;
  int32_t valueBytes;
};

bool Streams(Stores stores, const RowRange& range) {
  if (stores != Stores::kBySize) return stores == Stores::kStreaming;
  return LargeDestination(*range.job);
}

// forms: the instruction set's entry points, null for the reference path.
RowPlan PlanRows(const RankRowForms* forms, Stores stores, const RowRange& range) {
  const RankOrderJob& job = JobAs<RankOrderJob>(*range.job);
  if (forms != nullptr && UsesOwnKernels(job) && VectorLayout(job)) {
    const OwnKernels& own = *FindOwnKernels(job);
    return {own.valueBytes == 1 ? forms->row8 : forms->row16, own.op, Streams(stores, range),
            own.valueBytes};
  }
  return {nullptr, RankOp::kMin, false, 0};
}

// The rows new to the caches are fetched two source rows ahead (one pass of a pair), a
// distance that covers memory's latency on a single worker at both depths: a few hundred
// bytes ahead left a single worker waiting for memory.
// A negative row step (bottom-up rows) gives a distance in the direction the rows are walked.
intptr_t PrefetchBytes(const FilterJob& header) {
  return 2 * static_cast<intptr_t>(header.srcRowBytes);
}

// The pixels of a row that the vectors leave, `covered` and on, and the first. The median's
// through min/max selections (the rank kernel's sort, whose branches follow the data, cost as
// much as a tenth of the row's vectors there), the others through the kernels (the library's
// own, so the order of the calls is not seen).
void FilterLeftOver(const RankOrderJob& job, const RowPlan& plan, const RowWindows& windows,
                    uint8_t* dstRow, int32_t covered) {
  const FilterJob& header = job.header;
  auto pixel = [&](int32_t x) {
    if (plan.op != RankOp::kMedian) {
      FilterPixel(job, windows, dstRow, x);
      return;
    }
    const int32_t first = x > 0 ? x - 1 : 0;
    const int32_t columns = (x + 1 < header.width ? x + 1 : header.width - 1) - first + 1;
    const uint8_t* window = windows.top + static_cast<intptr_t>(first) * header.srcPixelBytes;
    uint8_t* out = dstRow + static_cast<intptr_t>(x) * header.dstPixelBytes;
    // The layout has an even row step at 16 bits, the kernels' step.
    if (plan.valueBytes == 1) {
      WindowMedian<uint8_t>(window, out, job.pixelChannels, job.keepChannel, header.srcPixelBytes,
                            header.srcRowBytes, columns, windows.rows);
    } else {
      WindowMedian<uint16_t>(window, out, job.pixelChannels, job.keepChannel, header.srcPixelBytes,
                             header.srcRowBytes, columns, windows.rows);
    }
  };
  pixel(0);
  for (int32_t x = covered > 1 ? covered : 1; x < header.width; ++x) pixel(x);
}

// The interior of the row a vector at a time, then what the vectors leave.
void FilterRowAtOnce(const RankOrderJob& job, const RowPlan& plan, const RowWindows& windows,
                     uint8_t* dstRow) {
  const FilterJob& header = job.header;
  const VectorRow row{
      windows.top,
      windows.top + header.srcRowBytes,
      windows.rows == 3 ? windows.top + 2 * static_cast<intptr_t>(header.srcRowBytes) : nullptr,
      nullptr,
      dstRow,
      nullptr,
      header.width,
      job.pixelChannels,
      job.keepChannel,
      plan.op,
      plan.streaming,
      PrefetchBytes(header)};
  FilterLeftOver(job, plan, windows, dstRow, plan.vector(row));
}

// Rows y and y + 1, both with full windows (1 <= y, y + 2 < height): their vectors in one pass,
// then each row's end pixels.
void FilterPairAtOnce(const RankOrderJob& job, const RowPlan& plan, int32_t y, uint8_t* dstRow,
                      uint8_t* dstNext) {
  const FilterJob& header = job.header;
  const RowWindows first = WindowsOfRow(header, y);
  const RowWindows second = WindowsOfRow(header, y + 1);
  const VectorRow row{first.top,
                      second.top,
                      second.top + header.srcRowBytes,
                      second.top + 2 * static_cast<intptr_t>(header.srcRowBytes),
                      dstRow,
                      dstNext,
                      header.width,
                      job.pixelChannels,
                      job.keepChannel,
                      plan.op,
                      plan.streaming,
                      PrefetchBytes(header)};
  const int32_t covered = plan.vector(row);
  for (int k = 0; k < 2; ++k) {
    const RowWindows& windows = k == 0 ? first : second;
    FilterLeftOver(job, plan, windows, k == 0 ? dstRow : dstNext, covered);
  }
}

struct NoBlend {
  static constexpr bool kBlends = false;
  struct Row {
    void operator()(int32_t /*x*/) const {}
  };
  Row ForRow(const FilterJob& /*job*/, int32_t /*y*/, const uint8_t* /*srcRow*/,
             uint8_t* /*dstRow*/) const {
    return {};
  }
};

// The kernel's output blended back towards the source pixel, every channel but the kept one.
// The 8-bit blend takes the channel count and the kept channel from the source record, the
// 16-bit one from the payload; for the sources the engine hands over they agree.
template <class Sample>
struct Blend {
  static constexpr bool kBlends = true;
  struct Row {
    MaskRow<Sample> mask;
    const uint8_t* srcRow;
    uint8_t* dstRow;
    intptr_t srcPixelBytes, dstPixelBytes;
    int32_t channels, skip;
    void operator()(int32_t x) const {
      BlendPixelTowardsSource<Sample>(mask(x), srcRow + x * srcPixelBytes,
                                      dstRow + x * dstPixelBytes, channels, skip);
    }
  };
  Row ForRow(const FilterJob& job, int32_t y, const uint8_t* srcRow, uint8_t* dstRow) const {
    const RankOrderJob& p = JobAs<RankOrderJob>(job);
    const bool bytes = sizeof(Sample) == 1;
    return {MaskRow<Sample>(job.maskReader, y),
            srcRow,
            dstRow,
            job.srcPixelBytes,
            job.dstPixelBytes,
            bytes ? job.srcBitmap->pixelBytes : p.pixelChannels,
            bytes ? job.srcBitmap->alphaIndex : p.keepChannel};
  }
};

template <class Blend>
int32_t RunRows(const RankRowForms* forms, Stores stores, RowRange& range, const Blend& blend) {
  const RankOrderJob& job = JobAs<RankOrderJob>(*range.job);
  const RowPlan plan = PlanRows(forms, stores, range);
  FilterJob& header = *range.job;
  auto blendRow = [&](int32_t y, const uint8_t* srcRow, uint8_t* dstRow) {
    if constexpr (Blend::kBlends) {
      const auto pixelDone = blend.ForRow(header, y, srcRow, dstRow);
      for (int32_t x = 0; x < header.width; ++x) pixelDone(x);
    }
  };
  // Rows go in pairs where both have full windows: the pair shares two of its four source
  // rows. Both rows are finished (end pixels, blend) and counted before cancellation is
  // looked at, so a cancelled range stops after a whole row as with single rows.
  for (int32_t y = range.firstRow; y < range.endRow; ++y) {
    uint8_t* src = header.srcPixels + static_cast<intptr_t>(y) * header.srcRowBytes;
    uint8_t* dst = header.dstPixels + static_cast<intptr_t>(y) * header.dstRowBytes;
    if (plan.vector != nullptr && y >= 1 && y + 1 < range.endRow && y + 2 < header.height) {
      uint8_t* dstNext = dst + header.dstRowBytes;
      FilterPairAtOnce(job, plan, y, dst, dstNext);
      blendRow(y, src, dst);
      blendRow(y + 1, src + header.srcRowBytes, dstNext);
      CountRow(header);  // the first of the pair; the second is counted below
      ++y;
    } else if (plan.vector != nullptr) {
      // The mask row comes first: before the row's first kernel call.
      const auto pixelDone = blend.ForRow(header, y, src, dst);
      FilterRowAtOnce(job, plan, WindowsOfRow(header, y), dst);
      if constexpr (Blend::kBlends) {
        for (int32_t x = 0; x < header.width; ++x) pixelDone(x);
      }
    } else {
      const auto pixelDone = blend.ForRow(header, y, src, dst);
      const RowWindows windows = WindowsOfRow(header, y);
      for (int32_t x = 0; x < header.width; ++x) {
        FilterPixel(job, windows, dst, x);
        pixelDone(x);
      }
    }
    CountRow(header);
    if (IsCancelled(header)) break;
  }
  MarkFinished(range);
  return 0;
}

}  // namespace

bool UsesOwnKernels(const RankOrderJob& job) { return FindOwnKernels(job) != nullptr; }

bool VectorLayout(const RankOrderJob& job) {
  const OwnKernels* own = FindOwnKernels(job);
  if (own == nullptr) return false;
  const FilterJob& header = job.header;
  const int32_t pixelBytes = job.pixelChannels * own->valueBytes;
  // Pixels without gaps, so that a kernel's pixel step (pixelChannels values) is the image's;
  // for 16-bit values an even row step, so that the kernels' row step (srcRowBytes with its
  // lowest bit cleared) is the image's too.
  return job.pixelChannels >= 1 && job.pixelChannels <= 8 && header.width >= 2 &&
         header.height >= 2 && header.srcPixelBytes == pixelBytes &&
         header.dstPixelBytes == pixelBytes &&
         (own->valueBytes == 1 || (header.srcRowBytes & 1) == 0);
}

constinit const VectorDispatch<RankRowForms> kRankRowDispatch({
    .sse2 = RAWFX_X86_FORMS(&sse2::kRankRowForms),
    .avx2 = RAWFX_X86_FORMS(&avx2::kRankRowForms),
    .avx512bw = RAWFX_X86_FORMS(&avx512bw::kRankRowForms),
    .neon = RAWFX_ARM64_FORMS(&neon::kRankRowForms),
});

namespace {

// A masked worker without a mask reader filters like the plain one rather than calling
// through a null table.
template <class Sample>
int32_t MaskedRows(const RankRowForms* forms, RowRange* range, Stores stores) {
  if (range->job->maskReader == nullptr) return RunRows(forms, stores, *range, NoBlend{});
  return RunRows(forms, stores, *range, Blend<Sample>{});
}

}  // namespace

int32_t RankOrderRowsOn(VectorIsa isa, RowRange* range, Stores stores) {
  return RunRows(kRankRowDispatch.On(isa), stores, *range, NoBlend{});
}
int32_t RankOrderRowsMasked8On(VectorIsa isa, RowRange* range, Stores stores) {
  return MaskedRows<uint8_t>(kRankRowDispatch.On(isa), range, stores);
}
int32_t RankOrderRowsMasked16On(VectorIsa isa, RowRange* range, Stores stores) {
  return MaskedRows<uint16_t>(kRankRowDispatch.On(isa), range, stores);
}

int32_t RankOrderRows(RowRange* range) {
  return RunRows(kRankRowDispatch.Best(), Stores::kBySize, *range, NoBlend{});
}
int32_t RankOrderRowsMasked8(RowRange* range) {
  return MaskedRows<uint8_t>(kRankRowDispatch.Best(), range, Stores::kBySize);
}
int32_t RankOrderRowsMasked16(RowRange* range) {
  return MaskedRows<uint16_t>(kRankRowDispatch.Best(), range, Stores::kBySize);
}

}  // namespace rawfx
