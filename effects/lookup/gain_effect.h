// GainEffectRaw: Schlick's gain curve, then his bias curve.
#pragma once

#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct GainEffectRawData {
  REALobject Mask;  // one reference held
  float Gain;       // 0.5 after construction; clamped to 0..1 by each operation
  float Bias;       // the same
};
RAWFX_SIZE_IS(GainEffectRawData, 12);
RAWFX_AT(GainEffectRawData, Gain, 4);
RAWFX_AT(GainEffectRawData, Bias, 8);
RAWFX_SIZE_IS64(GainEffectRawData, 16);
RAWFX_AT64(GainEffectRawData, Gain, 8);
RAWFX_AT64(GainEffectRawData, Bias, 12);

extern ClassDeclaration GainEffectRawClass;

}  // namespace rawfx
