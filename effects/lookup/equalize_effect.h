// EqualizeEffectRaw: the histogram of each colour channel equalised.
#pragma once

#include "plugin/host_interface.h"
#include "plugin/portability.h"

namespace rawfx {

struct EqualizeData {
  REALobject Mask;  // one reference held
};
RAWFX_SIZE_IS(EqualizeData, 4);
RAWFX_WORDS_IS(EqualizeData, 1);

extern ClassDeclaration EqualizeEffectRawClass;

}  // namespace rawfx
