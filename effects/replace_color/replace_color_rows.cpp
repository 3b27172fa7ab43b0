#include "effects/replace_color/replace_color_rows.h"

#include <cmath>
#include <type_traits>

#include "effects/replace_color/replace_color_simd.h"
#include "framework/row_worker.h"
#include "framework/samples.h"

namespace rawfx {
namespace {

// What a worker of one depth reads from the header and the source record: the number of
// channel positions, the alpha position, the pixel steps and the distance.
template <class Sample>
struct PixelShape {
  int32_t channels;  // positions per pixel, at most kMaxChannelPositions
  int32_t alpha;     // no position when the layout has no alpha
  intptr_t srcStep, dstStep;
  ColorDistanceFn distance;
};

int32_t AtMostPositions(int32_t channels) {
  return channels < kMaxChannelPositions ? channels : kMaxChannelPositions;
}

template <class Sample>
PixelShape<Sample> ShapeOf(const ReplaceColorJob& job) {
  const FilterJob& h = job.header;
  if constexpr (sizeof(Sample) == 1) {
    return {AtMostPositions(h.srcPixelBytes), h.srcBitmap->alphaIndex, h.srcPixelBytes,
            h.dstPixelBytes, job.payload.distance8};
  } else {
    // 16-bit pixels step by their channel counts in 16-bit values, which for the sources the
    // engine hands over equals the pixel strides.
    return {AtMostPositions(h.srcBitmap->channelCount), h.srcBitmap->alphaIndex >> 1,
            intptr_t{h.srcBitmap->channelCount} * 2, intptr_t{h.dstBitmap->channelCount} * 2,
            job.payload.distance16};
  }
}

// The payload's 16-bit colour values; 8-bit work takes their low bytes.
template <class Sample>
uint32_t ColorValue(uint16_t value) {
  return sizeof(Sample) == 1 ? value & 0xFFu : value;
}

template <class Sample>
uint32_t Clamped(int32_t value) {
  if (value < 0) return 0;
  const auto max = static_cast<int32_t>(SampleTraits<Sample>::kMax);
  return static_cast<uint32_t>(value > max ? max : value);
}

// The new values r of one pixel from its values s, all read before any is written: in place,
// a pixel's source and destination are the same bytes.
template <class Sample>
void ReplacePixel(const ReplaceColorPayload& p, const PixelShape<Sample>& shape,
                  const uint32_t (&s)[kMaxChannelPositions], uint32_t (&r)[kMaxChannelPositions]) {
  const auto at = [&](uint8_t position) {
    return position < kMaxChannelPositions ? s[position] : 0u;
  };
  const auto key = [&](uint8_t position) {
    return position < kMaxChannelPositions ? ColorValue<Sample>(p.sourceChannel[position]) : 0u;
  };
  const int32_t d = shape.distance(
      static_cast<int32_t>(at(p.redPosition)), static_cast<int32_t>(at(p.greenPosition)),
      static_cast<int32_t>(at(p.bluePosition)), static_cast<int32_t>(key(p.redPosition)),
      static_cast<int32_t>(key(p.greenPosition)), static_cast<int32_t>(key(p.bluePosition)));
  const bool matches = static_cast<uint32_t>(d) <= p.threshold;
  // Matching pixels are replaced, or with outerFill the others.
  if (matches == (p.outerFill != 0)) {
    for (int32_t k = 0; k < shape.channels; ++k) r[k] = s[k];
    return;
  }
  for (int32_t k = 0; k < shape.channels; ++k) {
    const auto source = static_cast<int32_t>(ColorValue<Sample>(p.sourceChannel[k]));
    const auto fill = static_cast<int32_t>(ColorValue<Sample>(p.fillChannel[k]));
    const auto value = static_cast<int32_t>(s[k]);
    if (k == shape.alpha && p.replaceAlpha == 0) {
      r[k] = s[k];
    } else if (p.shading == 0) {
      r[k] = static_cast<uint32_t>(fill);
    } else if (matches) {
      r[k] = Clamped<Sample>(value + fill - source);  // inner shade: the pixel's deviation kept
    } else {
      r[k] = Clamped<Sample>(source + fill - value);  // outer shade: the deviation mirrored
    }
  }
}

// One worker body for both depths, plain (NoMask) and masked: the mask blend covers every
// channel, alpha included, and m = 0 stores the replaced value itself.
template <class Sample, class Mask>
int32_t ReferenceRows(RowRange& range) {
  const ReplaceColorJob& job = JobAs<ReplaceColorJob>(*range.job);
  const PixelShape<Sample> shape = ShapeOf<Sample>(job);
  const int32_t width = job.header.width;
  return ForEachMaskedRow<Mask>(
      range, [&](int32_t /*y*/, const uint8_t* src, uint8_t* dst, const auto& mask) {
        for (int32_t x = 0; x < width; ++x, src += shape.srcStep, dst += shape.dstStep) {
          const uint32_t m = mask(x);
          uint32_t s[kMaxChannelPositions] = {}, r[kMaxChannelPositions];
          for (int32_t k = 0; k < shape.channels; ++k) {
            s[k] = LoadSample<Sample>(src + k * static_cast<intptr_t>(sizeof(Sample)));
          }
          ReplacePixel<Sample>(job.payload, shape, s, r);
          for (int32_t k = 0; k < shape.channels; ++k) {
            StoreSample<Sample>(dst + k * static_cast<intptr_t>(sizeof(Sample)),
                                BlendMask<Sample>(m, s[k], r[k]));
          }
        }
      });
}

// ---- The exact-bound path ---------------------------------------------------------------

struct OwnDistance {
  ColorDistanceFn distance;
  int32_t valueBytes;
  int32_t weights[3];  // red, green, blue
};

constexpr OwnDistance kOwnDistances[] = {
    {&ColorDistance8, 1, {1, 1, 1}},
    {&WeightedColorDistance8, 1, {2, 4, 3}},
    {&ColorDistance16, 2, {1, 1, 1}},
    {&WeightedColorDistance16, 2, {2, 4, 3}},
};

const OwnDistance* FindOwnDistance(const ReplaceColorJob& job, int32_t valueBytes) {
  const ColorDistanceFn distance = valueBytes == 1 ? job.payload.distance8 : job.payload.distance16;
  for (const OwnDistance& own : kOwnDistances) {
    if (own.distance == distance && own.valueBytes == valueBytes) return &own;
  }
  return nullptr;
}

// The largest sum of squares whose distance is at most `threshold`, asked of the distance
// itself: a distance never falls as its sum grows, and it is the truncated root, so the answer
// lies next to (threshold + 1)^2, but how the root rounds near there is the function's to say.
int64_t MatchBound(int32_t valueBytes, uint32_t threshold, int64_t largestSum) {
  const auto distance = [&](int64_t sum) {
    return static_cast<uint32_t>(valueBytes == 1 ? DistanceOfSum8(static_cast<int32_t>(sum))
                                                 : DistanceOfSum16(sum));
  };
  if (distance(largestSum) <= threshold) return largestSum;  // every pixel matches
  // Here threshold < the root of largestSum, so the square stays in range.
  int64_t sum = (int64_t{threshold} + 1) * (int64_t{threshold} + 1);
  if (sum > largestSum) sum = largestSum;
  while (sum > 0 && distance(sum) > threshold) --sum;
  while (sum < largestSum && distance(sum + 1) <= threshold) ++sum;
  return sum;
}

// Only valid with one position: the largest |d| with weight x d^2 within the bound.
int32_t GreyReach(int64_t weight, int64_t bound, int32_t maxValue) {
  if (weight <= 0) return maxValue;  // a position that weighs nothing always matches
  auto reach =
      static_cast<int64_t>(std::sqrt(static_cast<double>(bound) / static_cast<double>(weight)));
  if (reach > maxValue) reach = maxValue;
  while (reach > 0 && weight * reach * reach > bound) --reach;
  while (reach < maxValue && weight * (reach + 1) * (reach + 1) <= bound) ++reach;
  return static_cast<int32_t>(reach);
}

bool PositionsInside(const ReplaceColorPayload& p, int32_t channels) {
  return p.redPosition < channels && p.greenPosition < channels && p.bluePosition < channels;
}

template <class Sample>
ReplacePlan PlanFor(const ReplaceColorJob& job, const PixelShape<Sample>& shape,
                    const OwnDistance& own) {
  const ReplaceColorPayload& p = job.payload;
  ReplacePlan plan{};
  plan.channels = shape.channels;
  plan.valueBytes = sizeof(Sample);
  plan.maxValue = static_cast<int32_t>(SampleTraits<Sample>::kMax);
  plan.weight[p.redPosition] += own.weights[0];
  plan.weight[p.greenPosition] += own.weights[1];
  plan.weight[p.bluePosition] += own.weights[2];
  for (int32_t k = 0; k < shape.channels; ++k) {
    plan.key[k] = static_cast<int32_t>(ColorValue<Sample>(p.sourceChannel[k]));
    plan.fill[k] = static_cast<int32_t>(ColorValue<Sample>(p.fillChannel[k]));
    plan.replaces[k] = k != shape.alpha || p.replaceAlpha != 0;
  }
  plan.outerFill = p.outerFill != 0;
  plan.mode = p.shading == 0   ? ShadeMode::kFill
              : plan.outerFill ? ShadeMode::kOuter
                               : ShadeMode::kInner;
  const int64_t max = plan.maxValue;
  const int64_t largestSum = int64_t{own.weights[0] + own.weights[1] + own.weights[2]} * max * max;
  plan.bound = MatchBound(plan.valueBytes, p.threshold, largestSum);
  plan.reach = shape.channels == 1 ? GreyReach(plan.weight[0], plan.bound, plan.maxValue) : 0;
  return plan;
}

template <class Sample>
void ExactPixel(const ReplacePlan& plan, const uint8_t* src, uint8_t* dst, uint32_t m) {
  constexpr auto kSize = static_cast<intptr_t>(sizeof(Sample));
  int32_t s[kMaxChannelPositions];
  int64_t sum = 0;
  for (int32_t k = 0; k < plan.channels; ++k) {
    s[k] = LoadSample<Sample>(src + k * kSize);
    const int64_t d = s[k] - plan.key[k];
    sum += plan.weight[k] * d * d;
  }
  const bool replaced = (sum <= plan.bound) != plan.outerFill;
  for (int32_t k = 0; k < plan.channels; ++k) {
    int32_t r = s[k];
    if (replaced && plan.replaces[k]) {
      switch (plan.mode) {
        case ShadeMode::kFill:
          r = plan.fill[k];
          break;
        case ShadeMode::kInner:
          r = static_cast<int32_t>(Clamped<Sample>(s[k] + plan.fill[k] - plan.key[k]));
          break;
        case ShadeMode::kOuter:
          r = static_cast<int32_t>(Clamped<Sample>(plan.key[k] + plan.fill[k] - s[k]));
          break;
      }
    }
    StoreSample<Sample>(dst + k * kSize, BlendMask<Sample>(m, static_cast<uint32_t>(s[k]),
                                                           static_cast<uint32_t>(r)));
  }
}

// Pixels whose mask values are fetched ahead of their vectors: a row goes by in pieces of
// this many, its mask values asked for in column order, one call per pixel as ever.
// The stores are ordinary ones: streaming a new 4096 x 4096 destination past the caches was
// measured slower than this, on one thread and on all of them (bench/replace_color_bench.cpp).
constexpr int32_t kPiece = 256;

template <class Sample, class Mask>
int32_t ExactRows(const ReplaceRowForms& forms, RowRange& range, const OwnDistance& own) {
  const ReplaceColorJob& job = JobAs<ReplaceColorJob>(*range.job);
  const PixelShape<Sample> shape = ShapeOf<Sample>(job);
  const ReplacePlan plan = PlanFor<Sample>(job, shape, own);
  const ReplaceRowFn vector =
      VectorLayout(job, sizeof(Sample)) ? forms.rowFor(shape.channels, sizeof(Sample)) : nullptr;
  const int32_t width = job.header.width;
  return ForEachMaskedRow<Mask>(range, [&](int32_t /*y*/, const uint8_t* src, uint8_t* dst,
                                           const auto& mask) {
    constexpr bool kMasked = std::decay_t<decltype(mask)>::kPresent;
    for (int32_t first = 0; first < width; first += kPiece) {
      const int32_t count = width - first < kPiece ? width - first : kPiece;
      uint16_t m[kPiece];
      if constexpr (kMasked) {
        for (int32_t i = 0; i < count; ++i) m[i] = static_cast<uint16_t>(mask(first + i));
      }
      const uint8_t* s = src + first * shape.srcStep;
      uint8_t* d = dst + first * shape.dstStep;
      const int32_t done = vector != nullptr ? vector(plan, s, d, count, kMasked ? m : nullptr) : 0;
      for (int32_t i = done; i < count; ++i) {
        ExactPixel<Sample>(plan, s + i * shape.srcStep, d + i * shape.dstStep, kMasked ? m[i] : 0);
      }
    }
  });
}

template <class Sample, class Mask>
int32_t RunRows(const ReplaceRowForms* forms, RowRange& range) {
  const ReplaceColorJob& job = JobAs<ReplaceColorJob>(*range.job);
  // Only the x86 sets have forms here; elsewhere the reference path runs.
  if (forms != nullptr && UsesOwnDistance(job, sizeof(Sample))) {
    return ExactRows<Sample, Mask>(*forms, range, *FindOwnDistance(job, sizeof(Sample)));
  }
  return ReferenceRows<Sample, Mask>(range);
}

}  // namespace

// The sums of the exact path read the positions inside the pixel; the preparation puts them
// there, and a payload that does not keeps its calls.
bool UsesOwnDistance(const ReplaceColorJob& job, int32_t valueBytes) {
  if (FindOwnDistance(job, valueBytes) == nullptr) return false;
  const int32_t channels =
      valueBytes == 1 ? ShapeOf<uint8_t>(job).channels : ShapeOf<uint16_t>(job).channels;
  return PositionsInside(job.payload, channels);
}

// Pixels without gaps of 1 to 4 positions, the same in source and destination, so that a
// vector holds whole pixels (3 positions widened to 4).
bool VectorLayout(const ReplaceColorJob& job, int32_t valueBytes) {
  const FilterJob& h = job.header;
  const int32_t channels = valueBytes == 1 ? h.srcPixelBytes : h.srcBitmap->channelCount;
  const int32_t dstChannels = valueBytes == 1 ? h.dstPixelBytes : h.dstBitmap->channelCount;
  const int32_t pixelBytes = channels * valueBytes;
  return channels >= 1 && channels <= 4 && dstChannels == channels &&
         h.srcPixelBytes == pixelBytes && h.dstPixelBytes == pixelBytes;
}

constinit const VectorDispatch<ReplaceRowForms> kReplaceRowDispatch({
    .sse2 = RAWFX_X86_FORMS(&sse2::kReplaceRowForms),
    .avx2 = RAWFX_X86_FORMS(&avx2::kReplaceRowForms),
});

int32_t ReplaceColorRows8On(VectorIsa isa, RowRange* range) {
  return RunRows<uint8_t, NoMask>(kReplaceRowDispatch.On(isa), *range);
}
int32_t ReplaceColorRows16On(VectorIsa isa, RowRange* range) {
  return RunRows<uint16_t, NoMask>(kReplaceRowDispatch.On(isa), *range);
}
int32_t ReplaceColorRowsMasked8On(VectorIsa isa, RowRange* range) {
  return RunRows<uint8_t, MaskRow8>(kReplaceRowDispatch.On(isa), *range);
}
int32_t ReplaceColorRowsMasked16On(VectorIsa isa, RowRange* range) {
  return RunRows<uint16_t, MaskRow16>(kReplaceRowDispatch.On(isa), *range);
}

int32_t ReplaceColorRows8(RowRange* range) {
  return RunRows<uint8_t, NoMask>(kReplaceRowDispatch.Best(), *range);
}
int32_t ReplaceColorRows16(RowRange* range) {
  return RunRows<uint16_t, NoMask>(kReplaceRowDispatch.Best(), *range);
}
int32_t ReplaceColorRowsMasked8(RowRange* range) {
  return RunRows<uint8_t, MaskRow8>(kReplaceRowDispatch.Best(), *range);
}
int32_t ReplaceColorRowsMasked16(RowRange* range) {
  return RunRows<uint16_t, MaskRow16>(kReplaceRowDispatch.Best(), *range);
}

}  // namespace rawfx
