// GainEffectRaw: Schlick's gain curve, then his bias curve.
#pragma once

#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct GainData {
  REALobject Mask;  // one reference held
  float Gain;       // 0.5 after construction; clamped to 0..1 by each operation
  float Bias;       // the same
};
RAWFX_SIZE_IS(GainData, 12);
RAWFX_AT(GainData, Gain, 4);
RAWFX_AT(GainData, Bias, 8);
RAWFX_SIZE_IS64(GainData, 16);
RAWFX_AT64(GainData, Gain, 8);
RAWFX_AT64(GainData, Bias, 12);

extern ClassDeclaration GainEffectRawClass;

}  // namespace rawfx
