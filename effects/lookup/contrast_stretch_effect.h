// ContrastStretchEffectRaw: per-channel linear stretch.
#pragma once

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration ContrastStretchEffectRawClass;

}  // namespace rawfx
