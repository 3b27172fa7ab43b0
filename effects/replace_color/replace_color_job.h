// The colour-replacement job: the engine's header, then the colour key of each channel
// position, the positions the distance reads, the threshold, the options and the distance
// functions. The preparation fills it from the instance's parameters and the source's layout.
#pragma once

#include <cstdint>

#include "effects/replace_color/color_distance.h"
#include "effects/replace_color/replace_color_effect.h"
#include "framework/filter_job.h"
#include "framework/records.h"
#include "plugin/portability.h"

namespace rawfx {

// A pixel has at most this many channel positions (bytes in 8-bit work, 16-bit values in
// 16-bit work): the payload's colour arrays and the masked workers' buffer hold no more.
constexpr int32_t kMaxChannelPositions = 8;

struct ReplaceColorPayload {
  uint16_t sourceChannel[kMaxChannelPositions];  // the source colour at each position
  uint16_t fillChannel[kMaxChannelPositions];    // the fill colour at each position
  uint8_t redPosition;  // positions the distance takes as red, green and blue
  uint8_t greenPosition;
  uint8_t bluePosition;
  uint8_t unused95;
  uint32_t threshold;  // largest distance that still matches
  uint8_t outerFill;
  uint8_t shading;
  uint8_t replaceAlpha;
  uint8_t unused103;
  ColorDistanceFn distance8;
  ColorDistanceFn distance16;
};

struct ReplaceColorJob {
  FilterJob header;
  ReplaceColorPayload payload;
};
RAWFX_SIZE_IS(ReplaceColorJob, 112);
RAWFX_AT(ReplaceColorJob, payload, 60);
RAWFX_AT(ReplaceColorJob, payload.sourceChannel, 60);
RAWFX_AT(ReplaceColorJob, payload.fillChannel, 76);
RAWFX_AT(ReplaceColorJob, payload.redPosition, 92);
RAWFX_AT(ReplaceColorJob, payload.greenPosition, 93);
RAWFX_AT(ReplaceColorJob, payload.bluePosition, 94);
RAWFX_AT(ReplaceColorJob, payload.threshold, 96);
RAWFX_AT(ReplaceColorJob, payload.outerFill, 100);
RAWFX_AT(ReplaceColorJob, payload.shading, 101);
RAWFX_AT(ReplaceColorJob, payload.replaceAlpha, 102);
RAWFX_AT(ReplaceColorJob, payload.distance8, 104);
RAWFX_AT(ReplaceColorJob, payload.distance16, 108);
RAWFX_SIZE_IS64(ReplaceColorJob, 152);
RAWFX_AT64(ReplaceColorJob, payload, 88);
RAWFX_AT64(ReplaceColorJob, payload.sourceChannel, 88);
RAWFX_AT64(ReplaceColorJob, payload.fillChannel, 104);
RAWFX_AT64(ReplaceColorJob, payload.redPosition, 120);
RAWFX_AT64(ReplaceColorJob, payload.greenPosition, 121);
RAWFX_AT64(ReplaceColorJob, payload.bluePosition, 122);
RAWFX_AT64(ReplaceColorJob, payload.threshold, 124);
RAWFX_AT64(ReplaceColorJob, payload.outerFill, 128);
RAWFX_AT64(ReplaceColorJob, payload.shading, 129);
RAWFX_AT64(ReplaceColorJob, payload.replaceAlpha, 130);
RAWFX_AT64(ReplaceColorJob, payload.distance8, 136);
RAWFX_AT64(ReplaceColorJob, payload.distance16, 144);

// The largest distance of a method at a depth: a tolerance of 100 percent.
int32_t LargestDistance(int32_t colorDifferenceMethod, int32_t bitsPerChannel);

// The refusal that needs no source: a tolerance that is negative, not a number or infinite
// gives StatusInvalidArgument, anything else 0.
int32_t CheckTolerance(const ReplaceColorData& data);

// Fills the payload (zero-filled by the caller) from the parameters and the source's layout:
// 0, StatusUnsupportedFormat or StatusInvalidArgument. A source of another depth than 8 or 16
// bits leaves the colour arrays and positions untouched; the caller refuses it afterwards.
int32_t PrepareReplaceColor(const ReplaceColorData& data, const RawBitmapRecord& source,
                            ReplaceColorPayload& payload);

}  // namespace rawfx
