// EqualizeEffectRaw: histogram equalisation.
#pragma once

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration EqualizeEffectRawClass;

}  // namespace rawfx
