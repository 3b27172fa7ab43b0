// ContrastStretchEffectRaw: each colour channel stretched linearly from its darkest to its
// brightest value in the image.
#pragma once

#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct ContrastStretchData {
  REALobject Mask;  // one reference held
};
RAWFX_SIZE_IS(ContrastStretchData, 4);
RAWFX_WORDS_IS(ContrastStretchData, 1);

extern ClassDeclaration ContrastStretchEffectRawClass;

}  // namespace rawfx
