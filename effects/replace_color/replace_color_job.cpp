#include "effects/replace_color/replace_color_job.h"

#include <cmath>

namespace rawfx {
namespace {

// Premultiplied layouts: their colour values are not the colour, so no distance means much.
bool RefusedFormat(int32_t format) { return format >= 13 && format <= 16; }

// Grey layouts match the mean of the caller's red, green and blue against their one channel.
bool GreyFormat(int32_t format) {
  return (format >= 0 && format <= 2) || format == 22 || format == 23;
}

struct ColorValues {
  uint16_t red, green, blue, alpha;
};

ColorValues Values8(const ColorRecord& c) { return {c.red8, c.green8, c.blue8, c.alpha8}; }
ColorValues Values16(const ColorRecord& c) { return {c.red16, c.green16, c.blue16, c.alpha16}; }

uint16_t GreyMean(const ColorValues& c) {
  return static_cast<uint16_t>((uint32_t{c.red} + c.green + c.blue) / 3);
}

// Position i of `positions` positions takes its values by the first index field it equals.
// The index fields arrive already in channel positions (halved for 16-bit sources).
void FillPositions(ReplaceColorPayload& p, int32_t positions, bool grey, const ColorValues& source,
                   const ColorValues& fill, int32_t red, int32_t green, int32_t blue,
                   int32_t alpha) {
  for (int32_t i = 0; i < positions; ++i) {
    const auto at = static_cast<uint8_t>(i);
    if (i == red) {
      if (grey) {
        p.sourceChannel[i] = GreyMean(source);
        p.fillChannel[i] = GreyMean(fill);
        p.redPosition = p.greenPosition = p.bluePosition = at;
      } else {
        p.sourceChannel[i] = source.red;
        p.fillChannel[i] = fill.red;
        p.redPosition = at;
      }
    } else if (i == green) {
      p.sourceChannel[i] = source.green;
      p.fillChannel[i] = fill.green;
      p.greenPosition = at;
    } else if (i == blue) {
      p.sourceChannel[i] = source.blue;
      p.fillChannel[i] = fill.blue;
      p.bluePosition = at;
    } else if (i == alpha) {
      p.sourceChannel[i] = source.alpha;
      p.fillChannel[i] = fill.alpha;
    }
  }
}

}  // namespace

int32_t LargestDistance(int32_t colorDifferenceMethod, int32_t bitsPerChannel) {
  const bool weighted = colorDifferenceMethod != kEuclidean;
  if (bitsPerChannel == 8) return weighted ? 765 : 442;
  return weighted ? 196605 : 113510;
}

// Converting a NaN or an infinite tolerance to the integer threshold would be undefined, so
// they are refused together with the negative ones, before anything else is looked at.
int32_t CheckTolerance(const ReplaceColorData& data) {
  const double value = data.toleranceValue;
  if (!(value >= 0.0) || std::isinf(value)) return StatusInvalidArgument;
  return 0;
}

int32_t PrepareReplaceColor(const ReplaceColorData& data, const RawBitmapRecord& source,
                            ReplaceColorPayload& payload) {
  if (RefusedFormat(source.format)) return StatusUnsupportedFormat;
  const bool grey = GreyFormat(source.format);
  if (source.bitsPerChannel == 8) {
    // More positions than the payload holds would write past its colour arrays.
    if (source.pixelBytes > kMaxChannelPositions) return StatusUnsupportedFormat;
    FillPositions(payload, source.pixelBytes, grey, Values8(data.sourceColor),
                  Values8(data.fillColor), source.redIndex, source.greenIndex, source.blueIndex,
                  source.alphaIndex);
  } else if (source.bitsPerChannel == 16) {
    if (source.channelCount > kMaxChannelPositions) return StatusUnsupportedFormat;
    FillPositions(payload, source.channelCount, grey, Values16(data.sourceColor),
                  Values16(data.fillColor), source.redIndex >> 1, source.greenIndex >> 1,
                  source.blueIndex >> 1, source.alphaIndex >> 1);
  }
  const bool euclidean = data.ColorDifferenceMethod == kEuclidean;
  payload.distance8 = euclidean ? &ColorDistance8 : &WeightedColorDistance8;
  payload.distance16 = euclidean ? &ColorDistance16 : &WeightedColorDistance16;

  const double largest = LargestDistance(data.ColorDifferenceMethod, source.bitsPerChannel);
  double x;
  if (data.toleranceIsPercent != 0) {
    if (data.toleranceValue > 100.0) return StatusInvalidArgument;
    x = data.toleranceValue / 100.0 * largest;
  } else {
    if (data.toleranceValue > largest) return StatusInvalidArgument;
    x = data.toleranceValue;
  }
  // The operations refuse these first (CheckTolerance); a direct caller gets the same answer
  // rather than an undefined conversion.
  if (!(x >= 0.0)) return StatusInvalidArgument;
  payload.threshold = static_cast<uint32_t>(x);
  payload.outerFill = data.OuterFill;
  payload.shading = data.Shading;
  payload.replaceAlpha = data.replaceAlpha;
  return 0;
}

}  // namespace rawfx
