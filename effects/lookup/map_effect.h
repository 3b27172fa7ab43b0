// MapEffectRaw, and the four operations its subclasses share.
#pragma once

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration MapEffectRawClass;

}  // namespace rawfx
