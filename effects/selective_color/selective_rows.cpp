#include "effects/selective_color/selective_rows.h"

#include <type_traits>

#include "effects/selective_color/selective_color_job.h"
#include "effects/selective_color/selective_pixels.h"
#include "effects/selective_color/selective_plan.h"
#include "effects/selective_color/selective_simd.h"
#include "framework/row_worker.h"

namespace rawfx {
namespace {

// 16-bit workers step by whole 16-bit values.
template <class Sample>
constexpr intptr_t PixelStep(int32_t pixelBytes) {
  return static_cast<intptr_t>(pixelBytes / static_cast<int32_t>(sizeof(Sample))) *
         static_cast<intptr_t>(sizeof(Sample));
}

// Everything a reference worker fetches once per call.
template <class Sample>
struct PixelContext {
  const FilterJob& job;
  const SelectiveColorPayload& payload;
  PixelLayout layout;
  BackgroundFunction background;
  bool testsColors;
};

template <class Sample>
PixelContext<Sample> ContextOf(const FilterJob& job) {
  const SelectiveColorPayload& p = PayloadOf(job);
  return {job, p, LayoutOf<Sample>(job), sizeof(Sample) == 1 ? p.background8 : p.background16,
          p.colorCount != 0};
}

template <class Sample>
struct SourcePixel {
  Sample red, green, blue, alpha;
};

template <class Sample>
SourcePixel<Sample> ReadSource(const PixelLayout& l, const uint8_t* src) {
  return {LoadSample<Sample>(src + l.src.red), LoadSample<Sample>(src + l.src.green),
          LoadSample<Sample>(src + l.src.blue),
          l.hasAlpha ? LoadSample<Sample>(src + l.src.alpha) : Sample{0}};
}

// The colour test on the pixel's own red, green and blue, scaled by its alpha when the
// source has one.
template <class Sample>
bool Kept(const PixelContext<Sample>& c, const SourcePixel<Sample>& s, int32_t x, int32_t y) {
  if (!c.testsColors) return false;
  if (!c.layout.hasAlpha) {
    return MatchesKeptColor<Sample>(c.payload, s.red, s.green, s.blue, x, y);
  }
  return MatchesKeptColor<Sample>(c.payload, ScaledByAlpha(s.red, s.alpha),
                                  ScaledByAlpha(s.green, s.alpha), ScaledByAlpha(s.blue, s.alpha),
                                  x, y);
}

template <class Sample>
void WriteChannels(uint8_t* dst, const ChannelOffsets& at, bool alpha, Sample red, Sample green,
                   Sample blue, Sample a) {
  StoreSample<Sample>(dst + at.red, red);
  StoreSample<Sample>(dst + at.green, green);
  StoreSample<Sample>(dst + at.blue, blue);
  if (alpha) StoreSample<Sample>(dst + at.alpha, a);
}

// The effect pixel of a masked worker, laid out like a destination pixel. It holds every
// position a record can name (an index is one byte), so no layout writes past it.
template <class Sample>
struct EffectPixel {
  alignas(8) uint8_t bytes[256 * sizeof(Sample)] = {};
  Sample At(int32_t offset) const { return LoadSample<Sample>(bytes + offset); }
};

// One pixel. The source's channels are all read before anything is written, so in-place runs
// (source and destination the same pixels) give what Apply gives, whatever positions coincide.
template <class Sample, bool kMasked>
void SelectivePixel(const PixelContext<Sample>& c, EffectPixel<Sample>& e, const uint8_t* src,
                    uint8_t* dst, int32_t x, int32_t y, uint32_t m) {
  const PixelLayout& l = c.layout;
  const SourcePixel<Sample> s = ReadSource<Sample>(l, src);
  if constexpr (!kMasked) {
    if (Kept(c, s, x, y)) {
      WriteChannels<Sample>(dst, l.dst, false, s.red, s.green, s.blue, 0);
    } else {
      c.background(&c.job, src, dst);
    }
    if (l.hasAlpha) StoreSample<Sample>(dst + l.dst.alpha, s.alpha);
  } else {
    if (m == SampleTraits<Sample>::kMax) {
      WriteChannels<Sample>(dst, l.dst, l.hasAlpha, s.red, s.green, s.blue, s.alpha);
      return;
    }
    if (Kept(c, s, x, y)) {
      WriteChannels<Sample>(e.bytes, l.dst, false, s.red, s.green, s.blue, 0);
    } else {
      c.background(&c.job, src, e.bytes);
    }
    if (l.hasAlpha) StoreSample<Sample>(e.bytes + l.dst.alpha, s.alpha);
    // BlendMask stores the effect's own value where m is 0.
    WriteChannels<Sample>(dst, l.dst, l.hasAlpha, BlendMask<Sample>(m, s.red, e.At(l.dst.red)),
                          BlendMask<Sample>(m, s.green, e.At(l.dst.green)),
                          BlendMask<Sample>(m, s.blue, e.At(l.dst.blue)),
                          BlendMask<Sample>(m, s.alpha, e.At(l.dst.alpha)));
  }
}

template <class Sample, class Mask>
int32_t SelectiveReference(RowRange& range) {
  const FilterJob& job = *range.job;
  const PixelContext<Sample> c = ContextOf<Sample>(job);
  const intptr_t srcStep = PixelStep<Sample>(job.srcPixelBytes);
  const intptr_t dstStep = PixelStep<Sample>(job.dstPixelBytes);
  EffectPixel<Sample> e;
  return ForEachMaskedRow<Mask>(
      range, [&](int32_t y, uint8_t* srcRow, uint8_t* dstRow, const auto& mask) {
        constexpr bool kMasked = std::remove_cvref_t<decltype(mask)>::kPresent;
        for (int32_t x = 0; x < job.width; ++x) {
          SelectivePixel<Sample, kMasked>(c, e, srcRow + x * srcStep, dstRow + x * dstStep, x, y,
                                          mask(x));
        }
      });
}

// The mask byte of one pixel: 255 where a kept colour matches or the instance mask already
// leaves the pixel alone, otherwise the instance mask's value (0 without one).
template <class Sample, bool kMasked>
uint8_t BackgroundMaskPixel(const PixelContext<Sample>& c, const uint8_t* src, int32_t x, int32_t y,
                            uint32_t m) {
  if (kMasked && m == 255) return 255;
  if (Kept(c, ReadSource<Sample>(c.layout, src), x, y)) return 255;
  return static_cast<uint8_t>(m);
}

template <class Sample, class Mask>
int32_t BackgroundMaskReference(RowRange& range) {
  const FilterJob& job = *range.job;
  const PixelContext<Sample> c = ContextOf<Sample>(job);
  const intptr_t srcStep = PixelStep<Sample>(job.srcPixelBytes);
  const intptr_t dstStep = job.dstPixelBytes;
  return ForEachMaskedRow<Mask>(
      range, [&](int32_t y, uint8_t* srcRow, uint8_t* dstRow, const auto& mask) {
        constexpr bool kMasked = std::remove_cvref_t<decltype(mask)>::kPresent;
        for (int32_t x = 0; x < job.width; ++x) {
          dstRow[x * dstStep] =
              BackgroundMaskPixel<Sample, kMasked>(c, srcRow + x * srcStep, x, y, mask(x));
        }
      });
}

// The vector path: the row loop and the pixels the vectors leave over stay here, with the
// reference's own per-pixel steps; the mask row is fetched before the row's first pixel and
// its values are read in column order, as the reference reads them.
template <class Sample, VectorWork kWork, int kMaskBytes>
int32_t VectorRows(RowRange& range, const VectorPlan& plan, CircleRows& circles) {
  const FilterJob& job = *range.job;
  const VectorRowFns& fns = *plan.fns;
  constexpr bool kSelective = kWork == VectorWork::kSelective;
  const VectorRowFn vector = kSelective ? (sizeof(Sample) == 1 ? fns.selective8 : fns.selective16)
                                        : (sizeof(Sample) == 1 ? fns.mask8 : fns.mask16);
  const int32_t covered = VectorPixels(plan, job);
  const PixelContext<Sample> c = ContextOf<Sample>(job);
  const intptr_t srcStep = plan.srcStep, dstStep = plan.dstStep;
  MaskReader* reader = kMaskBytes != 0 ? job.maskReader : nullptr;
  EffectPixel<Sample> e;
  return ForEachRow(range, [&](int32_t y, uint8_t* srcRow, uint8_t* dstRow) {
    MaskRowHandle handle = nullptr;
    if (reader != nullptr) {
      handle = kMaskBytes == 1 ? reader->table->MaskRow8(reader, y)
                               : reader->table->MaskRow16(reader, y);
    }
    circles.ForRow(y, job.width);
    vector(plan,
           VectorRow{srcRow, dstRow, covered, y, reader, handle, circles.first, circles.last});
    for (int32_t x = covered; x < job.width; ++x) {
      uint32_t m = 0;
      if (reader != nullptr) {
        m = kMaskBytes == 1 ? reader->table->MaskValue8(reader, handle, x)
                            : reader->table->MaskValue16(reader, handle, x);
      }
      const uint8_t* src = srcRow + x * srcStep;
      if constexpr (kSelective) {
        if (reader != nullptr) {
          SelectivePixel<Sample, true>(c, e, src, dstRow + x * dstStep, x, y, m);
        } else {
          SelectivePixel<Sample, false>(c, e, src, dstRow + x * dstStep, x, y, m);
        }
      } else {
        dstRow[x * dstStep] = reader != nullptr
                                  ? BackgroundMaskPixel<Sample, true>(c, src, x, y, m)
                                  : BackgroundMaskPixel<Sample, false>(c, src, x, y, m);
      }
    }
  });
}

// The vector path where the plan admits the job, the reference path otherwise. kMaskBytes is
// the width of the mask values a masked worker reads (0: the plain worker).
template <class Sample, VectorWork kWork, int kMaskBytes>
int32_t Rows(const VectorRowFns* fns, RowRange* range, Stores stores = Stores::kBySize) {
  VectorPlan plan;
  CircleRows circles;
  if (PlanVectorRows(fns, *range->job, kWork, sizeof(Sample), plan, circles, stores)) {
    return VectorRows<Sample, kWork, kMaskBytes>(*range, plan, circles);
  }
  using Mask = std::conditional_t<kMaskBytes == 0, NoMask,
                                  std::conditional_t<kMaskBytes == 1, MaskRow8, MaskRow16>>;
  if constexpr (kWork == VectorWork::kSelective) {
    return SelectiveReference<Sample, Mask>(*range);
  } else {
    return BackgroundMaskReference<Sample, Mask>(*range);
  }
}

}  // namespace

constinit const VectorDispatch<VectorRowFns> kSelectiveRowDispatch({
    .sse2 = RAWFX_X86_FORMS(&sse2::kVectorRowFns),
    .avx2 = RAWFX_X86_FORMS(&avx2::kVectorRowFns),
});

int32_t SelectiveRows8On(VectorIsa isa, RowRange* range, Stores stores) {
  return Rows<uint8_t, VectorWork::kSelective, 0>(kSelectiveRowDispatch.On(isa), range, stores);
}
int32_t SelectiveRows16On(VectorIsa isa, RowRange* range, Stores stores) {
  return Rows<uint16_t, VectorWork::kSelective, 0>(kSelectiveRowDispatch.On(isa), range, stores);
}
int32_t SelectiveRowsMasked8On(VectorIsa isa, RowRange* range, Stores stores) {
  return Rows<uint8_t, VectorWork::kSelective, 1>(kSelectiveRowDispatch.On(isa), range, stores);
}
int32_t SelectiveRowsMasked16On(VectorIsa isa, RowRange* range, Stores stores) {
  return Rows<uint16_t, VectorWork::kSelective, 2>(kSelectiveRowDispatch.On(isa), range, stores);
}
int32_t BackgroundMaskRows8On(VectorIsa isa, RowRange* range) {
  return Rows<uint8_t, VectorWork::kBackgroundMask, 0>(kSelectiveRowDispatch.On(isa), range);
}
int32_t BackgroundMaskRows16On(VectorIsa isa, RowRange* range) {
  return Rows<uint16_t, VectorWork::kBackgroundMask, 0>(kSelectiveRowDispatch.On(isa), range);
}
// The 16-bit source's mask is read as 8-bit values too: the result is an 8-bit mask.
int32_t BackgroundMaskRowsMasked8On(VectorIsa isa, RowRange* range) {
  return Rows<uint8_t, VectorWork::kBackgroundMask, 1>(kSelectiveRowDispatch.On(isa), range);
}
int32_t BackgroundMaskRowsMasked16On(VectorIsa isa, RowRange* range) {
  return Rows<uint16_t, VectorWork::kBackgroundMask, 1>(kSelectiveRowDispatch.On(isa), range);
}

int32_t SelectiveRows8(RowRange* range) {
  return Rows<uint8_t, VectorWork::kSelective, 0>(kSelectiveRowDispatch.Best(), range);
}
int32_t SelectiveRows16(RowRange* range) {
  return Rows<uint16_t, VectorWork::kSelective, 0>(kSelectiveRowDispatch.Best(), range);
}
int32_t SelectiveRowsMasked8(RowRange* range) {
  return Rows<uint8_t, VectorWork::kSelective, 1>(kSelectiveRowDispatch.Best(), range);
}
int32_t SelectiveRowsMasked16(RowRange* range) {
  return Rows<uint16_t, VectorWork::kSelective, 2>(kSelectiveRowDispatch.Best(), range);
}
int32_t BackgroundMaskRows8(RowRange* range) {
  return Rows<uint8_t, VectorWork::kBackgroundMask, 0>(kSelectiveRowDispatch.Best(), range);
}
int32_t BackgroundMaskRows16(RowRange* range) {
  return Rows<uint16_t, VectorWork::kBackgroundMask, 0>(kSelectiveRowDispatch.Best(), range);
}
int32_t BackgroundMaskRowsMasked8(RowRange* range) {
  return Rows<uint8_t, VectorWork::kBackgroundMask, 1>(kSelectiveRowDispatch.Best(), range);
}
int32_t BackgroundMaskRowsMasked16(RowRange* range) {
  return Rows<uint16_t, VectorWork::kBackgroundMask, 1>(kSelectiveRowDispatch.Best(), range);
}

}  // namespace rawfx
