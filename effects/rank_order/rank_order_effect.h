// RankOrderEffectRaw: 3x3 minimum, maximum and median.
#pragma once

#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration RankOrderEffectRawClass;

}  // namespace rawfx
