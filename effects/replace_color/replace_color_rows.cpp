#include "effects/replace_color/replace_color_rows.h"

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
            s[k] = LoadSample<Sample>(src + k * static_cast<int32_t>(sizeof(Sample)));
          }
          ReplacePixel<Sample>(job.payload, shape, s, r);
          for (int32_t k = 0; k < shape.channels; ++k) {
            StoreSample<Sample>(dst + k * static_cast<int32_t>(sizeof(Sample)),
                                BlendMask<Sample>(m, s[k], r[k]));
          }
        }
      });
}

template <class Sample, class Mask>
int32_t RunRows(VectorIsa /*isa*/, RowRange& range) {
  return ReferenceRows<Sample, Mask>(range);
}

}  // namespace

bool UsesOwnDistance(const ReplaceColorJob& job, int32_t valueBytes) {
  const ReplaceColorPayload& p = job.payload;
  if (valueBytes == 1) {
    return p.distance8 == &ColorDistance8 || p.distance8 == &WeightedColorDistance8;
  }
  return p.distance16 == &ColorDistance16 || p.distance16 == &WeightedColorDistance16;
}

bool VectorLayout(const ReplaceColorJob& /*job*/, int32_t /*valueBytes*/) { return false; }

int32_t ReplaceColorRows8On(VectorIsa isa, RowRange* range) {
  return RunRows<uint8_t, NoMask>(isa, *range);
}
int32_t ReplaceColorRows16On(VectorIsa isa, RowRange* range) {
  return RunRows<uint16_t, NoMask>(isa, *range);
}
int32_t ReplaceColorRowsMasked8On(VectorIsa isa, RowRange* range) {
  return RunRows<uint8_t, MaskRow8>(isa, *range);
}
int32_t ReplaceColorRowsMasked16On(VectorIsa isa, RowRange* range) {
  return RunRows<uint16_t, MaskRow16>(isa, *range);
}

int32_t ReplaceColorRows8(RowRange* range) { return ReplaceColorRows8On(BestVectorIsa(), range); }
int32_t ReplaceColorRows16(RowRange* range) { return ReplaceColorRows16On(BestVectorIsa(), range); }
int32_t ReplaceColorRowsMasked8(RowRange* range) {
  return ReplaceColorRowsMasked8On(BestVectorIsa(), range);
}
int32_t ReplaceColorRowsMasked16(RowRange* range) {
  return ReplaceColorRowsMasked16On(BestVectorIsa(), range);
}

}  // namespace rawfx
