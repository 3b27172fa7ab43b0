// SelectiveColorEffectRaw: keeps up to ten colours (each optionally only inside a circle) and
// turns every other pixel grey or sepia; its colour test also makes a background mask.
#pragma once

#include <cstdint>

#include "effects/selective_color/selective_color_job.h"
#include "plugin/host_interface.h"

namespace rawfx {

extern ClassDeclaration SelectiveColorEffectRawClass;

// The status GenerateBackgroundMask writes when the companion makes no mask bitmap or no mask
// for the source (a size it refuses, or no memory): the request cannot be served as given.
constexpr int32_t StatusNoMaskBitmap = StatusInvalidArgument;

}  // namespace rawfx
