/*
 * Turns an instance's settings into the payload the row workers read. Each kept colour becomes a
 * key scaled by its own alpha and a whole-number distance limit, both at the source's depth.
 * PrepareSelectiveColorJob adds the background function and sepia strength to what
 * PrepareColorTests writes; mask generation calls the latter alone. Depths other than 8 and 16 get
 * no keys or functions, so callers must refuse them.
 */
#include "effects/selective_color/selective_color_job.h"

#include <cmath>

#include "effects/selective_color/selective_pixels.h"
#include "framework/companion_interface.h"

namespace rawfx {
namespace {

// The weighted distance reaches 3 x the largest channel value, and a tolerance of 1 accepts it.
constexpr float kLargestDistance8 = 765.0f;
// A float holds whole numbers up to 2^24 exactly, so this limit carries no rounding.
constexpr float kLargestDistance16 = 196605.0f;

// A colour whose record cannot be read (no companion colour class) tests as transparent black.
ColorRecord ColorOf(REALobject color) {
  const ColorRecord* record = ColorRecordOf(color);
  return record != nullptr ? *record : ColorRecord{};
}

template <class Sample>
void PrepareColors(const SelectiveColorData& data, SelectiveColorPayload& p) {
  // Bounded by the array size as well as the count, so no slot past the arrays is read or written.
  const int32_t count = data.colorCount < kMaxKeptColors ? data.colorCount : kMaxKeptColors;
  for (int32_t i = 0; i < count; ++i) {
    const ColorRecord c = ColorOf(data.colorValues[i]);
    if constexpr (sizeof(Sample) == 1) {
      p.keyRed[i] = static_cast<uint16_t>(ScaledByAlpha<uint8_t>(c.red8, c.alpha8));
      p.keyGreen[i] = static_cast<uint16_t>(ScaledByAlpha<uint8_t>(c.green8, c.alpha8));
      p.keyBlue[i] = static_cast<uint16_t>(ScaledByAlpha<uint8_t>(c.blue8, c.alpha8));
    } else {
      p.keyRed[i] = static_cast<uint16_t>(ScaledByAlpha<uint16_t>(c.red16, c.alpha16));
      p.keyGreen[i] = static_cast<uint16_t>(ScaledByAlpha<uint16_t>(c.green16, c.alpha16));
      p.keyBlue[i] = static_cast<uint16_t>(ScaledByAlpha<uint16_t>(c.blue16, c.alpha16));
    }
    p.distanceLimit[i] = DistanceLimitFor(data.tolerance[i], sizeof(Sample) * 8);
    if (data.positional[i] == 1) {
      p.positional[i] = 1;
      p.radius[i] = data.radius[i];
      p.centerX[i] = data.centerX[i];
      p.centerY[i] = data.centerY[i];
    } else {
      // The circle's fields are not written here, so a reader must look at positional before using
      // them.
      p.positional[i] = 0;
    }
  }
}

}  // namespace

// The tolerance as a share of the largest distance, rounded down: 0.1 gives 76 for 8 bits (from
// 76.5) and 19660 for 16 bits (from 19660.5).
uint32_t DistanceLimitFor(float tolerance, int32_t bitsPerChannel) {
  // The clamp at AddColor lets a NaN through; it matches only the colour itself.
  if (std::isnan(tolerance)) return 0;
  const float largest = bitsPerChannel == 8 ? kLargestDistance8 : kLargestDistance16;
  const float limit = tolerance * largest;
  if (!(limit > 0.0f)) return 0;
  if (limit >= largest) return static_cast<uint32_t>(largest);
  return static_cast<uint32_t>(limit);
}

// An amount of 0 still gives 10 for 8 bits, and 1 gives 55. The 16-bit factors are 257 times the
// 8-bit ones, just as 65535 is 257 x 255, so 1 gives 14135.
int32_t SepiaStrengthFor(float sepiaValue, int32_t bitsPerChannel) {
  // A NaN is no amount: it acts as 0. Beyond the int32 range the strength saturates; sepia
  // is already fully saturated long before that.
  const float amount = std::isnan(sepiaValue) ? 0.0f : sepiaValue;
  const float strength = bitsPerChannel == 8 ? amount * 45.0f + 10.0f : amount * 11565.0f + 2570.0f;
  // Converting a float outside the int32 range is undefined in C++, so both ends are caught first.
  // The test uses 2^31 because a float cannot hold INT32_MAX exactly.
  if (strength >= 2147483648.0f) return INT32_MAX;
  if (strength <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(strength);
}

void PrepareColorTests(const SelectiveColorData& data, const RawBitmapRecord& source,
                       SelectiveColorPayload& payload) {
  payload.colorCount = data.colorCount;
  if (source.bitsPerChannel == 8) {
    payload.redChannel = source.redIndex;
    payload.greenChannel = source.greenIndex;
    payload.blueChannel = source.blueIndex;
    PrepareColors<uint8_t>(data, payload);
  } else if (source.bitsPerChannel == 16) {
    // The record's indexes are byte offsets, while the 16-bit workers count samples: byte offset 4
    // becomes sample 2.
    payload.redChannel = static_cast<uint8_t>(source.redIndex >> 1);
    payload.greenChannel = static_cast<uint8_t>(source.greenIndex >> 1);
    payload.blueChannel = static_cast<uint8_t>(source.blueIndex >> 1);
    PrepareColors<uint16_t>(data, payload);
  }
}

const RawBitmapRecord& PrepareSelectiveColorJob(const SelectiveColorData& data,
                                                SelectiveColorJob& job,
                                                const RawBitmapRecord& source) {
  SelectiveColorPayload& p = job.payload;
  PrepareColorTests(data, source, p);
  const bool sepia = data.BackgroundHandling != kBackgroundGray;
  if (source.bitsPerChannel == 8) {
    // Only the function pointer of the source's depth is set, and the strength only for sepia, so
    // a worker must read the fields of its own depth.
    p.background8 = sepia ? &SepiaPixel8 : &GreyPixel8;
    if (sepia) p.sepiaStrength = SepiaStrengthFor(data.SepiaValue, 8);
  } else if (source.bitsPerChannel == 16) {
    p.background16 = sepia ? &SepiaPixel16 : &GreyPixel16;
    if (sepia) p.sepiaStrength = SepiaStrengthFor(data.SepiaValue, 16);
  }
  return source;
}

}  // namespace rawfx
