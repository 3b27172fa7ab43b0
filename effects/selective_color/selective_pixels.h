// The per-pixel rules of selective colour: a pixel's test colour, the colour test against the
// kept colours with its optional circle, and the background functions that colour every
// other pixel. The reference workers and the fast path's pixels off the vectors use these.
#pragma once

#include <cmath>
#include <cstdint>

#include "effects/replace_color/color_distance.h"
#include "effects/selective_color/selective_color_job.h"
#include "framework/samples.h"

namespace rawfx {

// truncate(channel x (alpha / max)), the quotient and the product in single precision. Both
// factors come from the sample type, so the product never leaves the channel's range.
template <class Sample>
inline int32_t ScaledByAlpha(Sample channel, Sample alpha) {
  const float a = static_cast<float>(alpha) / static_cast<float>(SampleTraits<Sample>::kMax);
  return static_cast<int32_t>(static_cast<float>(channel) * a);
}

// dx^2 + dy^2 in single precision, rounded once from the exact integer sum. The differences
// of two int32 values stay below 2^32, so each square fits 64 bits; their sum may carry into
// a 65th bit, and is then halved with the lost bit kept as a sticky bit, which rounds the same.
inline float SquaredDistanceToCentre(int32_t centerX, int32_t centerY, int32_t x, int32_t y) {
  const int64_t dx = int64_t{centerX} - x, dy = int64_t{centerY} - y;
  const uint64_t adx = static_cast<uint64_t>(dx < 0 ? -dx : dx);
  const uint64_t ady = static_cast<uint64_t>(dy < 0 ? -dy : dy);
  const uint64_t dx2 = adx * adx, dy2 = ady * ady;
  const uint64_t sum = dx2 + dy2;
  if (sum >= dx2) return static_cast<float>(sum);
  const uint64_t half = (uint64_t{1} << 63) | (sum >> 1) | (sum & 1);
  return static_cast<float>(half) * 2.0f;
}

// The circle test of a positional colour. The root of the single-precision sum is taken in
// double precision and rounded to single; a radius that is not a number never matches.
inline bool RadiusReaches(float radius, float squaredDistance) {
  const float r = static_cast<float>(std::sqrt(static_cast<double>(squaredDistance)));
  return radius >= r;
}

inline bool PositionMatches(float radius, int32_t centerX, int32_t centerY, int32_t x, int32_t y) {
  return RadiusReaches(radius, SquaredDistanceToCentre(centerX, centerY, x, y));
}

// The colours a worker tries: never more than the payload's arrays hold.
inline int32_t TestedColors(const SelectiveColorPayload& p) {
  return p.colorCount < kMaxKeptColors ? p.colorCount : kMaxKeptColors;
}

// True when some kept colour matches the test colour (red, green, blue) of the pixel at column
// x, row y. 8-bit work takes the low byte of the keys.
template <class Sample>
inline bool MatchesKeptColor(const SelectiveColorPayload& p, int32_t red, int32_t green,
                             int32_t blue, int32_t x, int32_t y) {
  const int32_t count = TestedColors(p);
  for (int32_t k = 0; k < count; ++k) {
    int32_t d;
    if constexpr (sizeof(Sample) == 1) {
      d = WeightedColorDistance8(red, green, blue, static_cast<uint8_t>(p.keyRed[k]),
                                 static_cast<uint8_t>(p.keyGreen[k]),
                                 static_cast<uint8_t>(p.keyBlue[k]));
    } else {
      d = WeightedColorDistance16(red, green, blue, p.keyRed[k], p.keyGreen[k], p.keyBlue[k]);
    }
    if (static_cast<uint32_t>(d) > p.distanceLimit[k]) continue;
    if (p.positional[k] == 0) return true;
    if (PositionMatches(p.radius[k], p.centerX[k], p.centerY[k], x, y)) return true;
  }
  return false;
}

// Where a worker finds a pixel's channels, in bytes from the pixel's first byte. 8-bit work
// reads the source at the source record's indexes and writes at the destination record's;
// 16-bit work uses the payload's positions (and the source's alpha index halved) for both.
struct ChannelOffsets {
  int32_t red, green, blue, alpha;
};
struct PixelLayout {
  ChannelOffsets src, dst;
  bool hasAlpha;  // the source's
};
PixelLayout LayoutOf8(const FilterJob& job);
PixelLayout LayoutOf16(const FilterJob& job);
template <class Sample>
inline PixelLayout LayoutOf(const FilterJob& job) {
  return sizeof(Sample) == 1 ? LayoutOf8(job) : LayoutOf16(job);
}

// The background functions, selected through background8 and background16.
void GreyPixel8(const FilterJob* job, const uint8_t* source, uint8_t* destination);
void GreyPixel16(const FilterJob* job, const uint8_t* source, uint8_t* destination);
void SepiaPixel8(const FilterJob* job, const uint8_t* source, uint8_t* destination);
void SepiaPixel16(const FilterJob* job, const uint8_t* source, uint8_t* destination);

// The arithmetic inside them, for one pixel's red, green and blue.
int32_t GreyValue(int32_t red, int32_t green, int32_t blue);  // before the low bits are taken
int32_t SepiaLuma(int32_t red, int32_t green, int32_t blue);
// One sepia channel: luma + offset (offset = factor x S, both in double precision), rounded to
// single precision, clamped to [0, max] and truncated.
int32_t SepiaChannel(int32_t luma, double offset, float max);

}  // namespace rawfx
