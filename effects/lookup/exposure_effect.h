// ExposureEffectRaw: every channel along the curve (1 - e^(-Exposure x t)) x full scale.
#pragma once

#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct ExposureData {
  REALobject Mask;  // one reference held
  float Exposure;   // 1.0 after construction; clamped to 0..5 by each operation
};
RAWFX_SIZE_IS(ExposureData, 8);
RAWFX_AT(ExposureData, Exposure, 4);
RAWFX_SIZE_IS64(ExposureData, 16);
RAWFX_AT64(ExposureData, Exposure, 8);

extern ClassDeclaration ExposureEffectRawClass;

}  // namespace rawfx
