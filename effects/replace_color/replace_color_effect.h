// ReplaceColorEffectRaw: replaces the pixels within a colour distance of one colour by another
// colour (or, with OuterFill, the pixels outside it), optionally keeping their shading.
#pragma once

#include <cstdint>

#include "framework/records.h"
#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration ReplaceColorEffectRawClass;

// ColorDifferenceMethods values; every value other than EUCLIDEAN measures weighted.
enum ColorDifferenceMethod : int32_t { kEuclidean = 0, kEuclideanWeighted = 1 };

// The class's own instance data, after the MPImageFilterRaw part. The colours are copies: the
// instance keeps no reference to the colour objects it was handed.
struct ReplaceColorData {
  int32_t reserved0;  // zero from the constructor; nothing reads it
  REALobject Mask;    // RawBitmapMask or nil; holds one reference
  double toleranceValue;
  uint8_t toleranceIsPercent;
  uint8_t OuterFill;  // host's standard accessors
  uint8_t Shading;    // host's standard accessors
  uint8_t unused19;
  ColorRecord sourceColor;  // the colour to look for
  ColorRecord fillColor;    // the colour to put in
  uint8_t replaceAlpha;
  uint8_t unused45[3];
  int32_t ColorDifferenceMethod;  // stored as set
  uint8_t unused52[4];
};
RAWFX_SIZE_IS(ReplaceColorData, 56);
RAWFX_AT(ReplaceColorData, reserved0, 0);
RAWFX_AT(ReplaceColorData, Mask, 4);
RAWFX_AT(ReplaceColorData, toleranceValue, 8);
RAWFX_AT(ReplaceColorData, toleranceIsPercent, 16);
RAWFX_AT(ReplaceColorData, OuterFill, 17);
RAWFX_AT(ReplaceColorData, Shading, 18);
RAWFX_AT(ReplaceColorData, sourceColor, 20);
RAWFX_AT(ReplaceColorData, fillColor, 32);
RAWFX_AT(ReplaceColorData, replaceAlpha, 44);
RAWFX_AT(ReplaceColorData, ColorDifferenceMethod, 48);
RAWFX_SIZE_IS64(ReplaceColorData, 64);
RAWFX_AT64(ReplaceColorData, reserved0, 0);
RAWFX_AT64(ReplaceColorData, Mask, 8);
RAWFX_AT64(ReplaceColorData, toleranceValue, 16);
RAWFX_AT64(ReplaceColorData, toleranceIsPercent, 24);
RAWFX_AT64(ReplaceColorData, OuterFill, 25);
RAWFX_AT64(ReplaceColorData, Shading, 26);
RAWFX_AT64(ReplaceColorData, sourceColor, 28);
RAWFX_AT64(ReplaceColorData, fillColor, 40);
RAWFX_AT64(ReplaceColorData, replaceAlpha, 52);
RAWFX_AT64(ReplaceColorData, ColorDifferenceMethod, 56);

}  // namespace rawfx
