// ContrastStretchEffectRaw as data: no property of its own beside the Mask, and its operations.
#pragma once

#include "effects/lookup/contrast_stretch_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr StatusRow kContrastStretchStatuses[] = {kNilSourceStatus};

inline constexpr ClassCatalog kContrastStretchCatalog = {
    .name = "ContrastStretchEffectRaw",
    .properties = {},
    .operations = kFourOperations,
    .summary =
        "stretches each colour channel from its darkest to its brightest value to full range",
    .statuses = kContrastStretchStatuses,
};

}  // namespace rawfx
