// The selective-colour instance data, its job and the preparation that turns the colour list,
// the background settings and the source's layout into the job's payload. The workers, the
// background functions and the mask generator all meet in these records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/filter_job.h"
#include "framework/records.h"
#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

constexpr int32_t kMaxKeptColors = 10;

// BackgroundMethod values; every value other than GRAY selects sepia.
enum BackgroundMethod : int32_t { kBackgroundGray = 0, kBackgroundSepia = 1 };

// The class's own instance data, after the MPImageFilterRaw part. Entry i of every
// per-colour array belongs to the i-th colour added; entries from colorCount on mean nothing.
struct SelectiveColorData {
  int32_t reserved0;
  int32_t reserved4;
  REALobject Mask;                  // RawBitmapMask or nil; holds one reference
  int32_t BackgroundHandling;       // BackgroundMethod, stored as set
  float SepiaValue;                 // read and written by the host's standard accessor
  float tolerance[kMaxKeptColors];  // clamped to [0, 1] when the colour is added
  uint8_t colorCount;
  REALobject colorValues[kMaxKeptColors];  // QuillmarColors.RGBColor, one reference each
  float radius[kMaxKeptColors];            // positional colours only
  int32_t centerX[kMaxKeptColors];
  int32_t centerY[kMaxKeptColors];
  uint8_t positional[kMaxKeptColors];
};
RAWFX_SIZE_IS(SelectiveColorData, 236);
RAWFX_AT(SelectiveColorData, Mask, 8);
RAWFX_AT(SelectiveColorData, BackgroundHandling, 12);
RAWFX_AT(SelectiveColorData, SepiaValue, 16);
RAWFX_AT(SelectiveColorData, tolerance, 20);
RAWFX_AT(SelectiveColorData, colorCount, 60);
RAWFX_AT(SelectiveColorData, colorValues, 64);
RAWFX_AT(SelectiveColorData, radius, 104);
RAWFX_AT(SelectiveColorData, centerX, 144);
RAWFX_AT(SelectiveColorData, centerY, 184);
RAWFX_AT(SelectiveColorData, positional, 224);
RAWFX_SIZE_IS64(SelectiveColorData, 288);
RAWFX_AT64(SelectiveColorData, Mask, 8);
RAWFX_AT64(SelectiveColorData, BackgroundHandling, 16);
RAWFX_AT64(SelectiveColorData, SepiaValue, 20);
RAWFX_AT64(SelectiveColorData, tolerance, 24);
RAWFX_AT64(SelectiveColorData, colorCount, 64);
RAWFX_AT64(SelectiveColorData, colorValues, 72);
RAWFX_AT64(SelectiveColorData, radius, 152);
RAWFX_AT64(SelectiveColorData, centerX, 192);
RAWFX_AT64(SelectiveColorData, centerY, 232);
RAWFX_AT64(SelectiveColorData, positional, 272);

// Colours a pixel that matched no kept colour: reads the source pixel, writes the
// destination's red, green and blue, never its alpha.
using BackgroundFunction = void (*)(const FilterJob* job, const uint8_t* source,
                                    uint8_t* destination);

struct SelectiveColorPayload {
  uint8_t colorCount;
  uint16_t keyRed[kMaxKeptColors];  // each colour's channels scaled by its own alpha
  uint16_t keyGreen[kMaxKeptColors];
  uint16_t keyBlue[kMaxKeptColors];
  uint32_t distanceLimit[kMaxKeptColors];  // largest weighted distance that still matches
  BackgroundFunction background8;          // set for 8-bit sources only
  BackgroundFunction background16;         // set for 16-bit sources only
  int32_t sepiaStrength;                   // set when sepia is selected
  uint8_t reserved176[16];
  float radius[kMaxKeptColors];  // copied for positional colours only
  int32_t centerX[kMaxKeptColors];
  int32_t centerY[kMaxKeptColors];
  uint8_t positional[kMaxKeptColors];
  uint8_t redChannel;  // source positions in channel units (16-bit: the byte index halved)
  uint8_t greenChannel;
  uint8_t blueChannel;
};

struct SelectiveColorJob {
  FilterJob header;
  SelectiveColorPayload payload;
};
RAWFX_SIZE_IS(SelectiveColorJob, 328);
RAWFX_AT(SelectiveColorJob, payload, 60);
RAWFX_AT(SelectiveColorJob, payload.colorCount, 60);
RAWFX_AT(SelectiveColorJob, payload.keyRed, 62);
RAWFX_AT(SelectiveColorJob, payload.keyGreen, 82);
RAWFX_AT(SelectiveColorJob, payload.keyBlue, 102);
RAWFX_AT(SelectiveColorJob, payload.distanceLimit, 124);
RAWFX_AT(SelectiveColorJob, payload.background8, 164);
RAWFX_AT(SelectiveColorJob, payload.background16, 168);
RAWFX_AT(SelectiveColorJob, payload.sepiaStrength, 172);
RAWFX_AT(SelectiveColorJob, payload.reserved176, 176);
RAWFX_AT(SelectiveColorJob, payload.radius, 192);
RAWFX_AT(SelectiveColorJob, payload.centerX, 232);
RAWFX_AT(SelectiveColorJob, payload.centerY, 272);
RAWFX_AT(SelectiveColorJob, payload.positional, 312);
RAWFX_AT(SelectiveColorJob, payload.redChannel, 322);
RAWFX_AT(SelectiveColorJob, payload.greenChannel, 323);
RAWFX_AT(SelectiveColorJob, payload.blueChannel, 324);
RAWFX_SIZE_IS64(SelectiveColorJob, 368);
RAWFX_AT64(SelectiveColorJob, payload, 88);
RAWFX_AT64(SelectiveColorJob, payload.colorCount, 88);
RAWFX_AT64(SelectiveColorJob, payload.keyRed, 90);
RAWFX_AT64(SelectiveColorJob, payload.keyGreen, 110);
RAWFX_AT64(SelectiveColorJob, payload.keyBlue, 130);
RAWFX_AT64(SelectiveColorJob, payload.distanceLimit, 152);
RAWFX_AT64(SelectiveColorJob, payload.background8, 192);
RAWFX_AT64(SelectiveColorJob, payload.background16, 200);
RAWFX_AT64(SelectiveColorJob, payload.sepiaStrength, 208);
RAWFX_AT64(SelectiveColorJob, payload.reserved176, 212);
RAWFX_AT64(SelectiveColorJob, payload.radius, 228);
RAWFX_AT64(SelectiveColorJob, payload.centerX, 268);
RAWFX_AT64(SelectiveColorJob, payload.centerY, 308);
RAWFX_AT64(SelectiveColorJob, payload.positional, 348);
RAWFX_AT64(SelectiveColorJob, payload.redChannel, 358);
RAWFX_AT64(SelectiveColorJob, payload.greenChannel, 359);
RAWFX_AT64(SelectiveColorJob, payload.blueChannel, 360);

inline const SelectiveColorPayload& PayloadOf(const FilterJob& job) {
  return JobAs<SelectiveColorJob>(job).payload;
}

// The colour tests alone: colorCount, keys, limits, positions and the three channel
// positions, for an 8-bit or a 16-bit source (any other depth writes nothing). The mask
// generator stops here; the workers that colour the background need the rest too.
void PrepareColorTests(const SelectiveColorData& data, const RawBitmapRecord& source,
                       SelectiveColorPayload& payload);

// The whole payload: the colour tests, then the background function of the source's depth
// and, for sepia, its strength. A source of another depth gets only colorCount; the caller
// refuses it afterwards.
const RawBitmapRecord& PrepareSelectiveColorJob(const SelectiveColorData& data,
                                                SelectiveColorJob& job,
                                                const RawBitmapRecord& source);

// The guarded conversions of the preparation. Each follows its single-precision formula and
// never hands a NaN or an out-of-range value to an integer conversion.
uint32_t DistanceLimitFor(float tolerance, int32_t bitsPerChannel);  // NaN: 0, exact match only
int32_t SepiaStrengthFor(float sepiaValue, int32_t bitsPerChannel);  // NaN acts as 0

}  // namespace rawfx
