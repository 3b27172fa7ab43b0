// ExposureEffectRaw: exposure curve.
#pragma once

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration ExposureEffectRawClass;

}  // namespace rawfx
