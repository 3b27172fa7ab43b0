// GainEffectRaw: gain and bias curves.
#pragma once

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration GainEffectRawClass;

}  // namespace rawfx
