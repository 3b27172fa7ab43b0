// EqualizeEffectRaw as data: no property of its own beside the Mask, and its operations.
#pragma once

#include "effects/lookup/equalize_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr StatusRow kEqualizeStatuses[] = {kNilSourceStatus};

inline constexpr ClassCatalog kEqualizeCatalog = {
    .name = "EqualizeEffectRaw",
    .properties = {},
    .operations = kFourOperations,
    .summary = "equalises the histogram of each colour channel",
    .statuses = kEqualizeStatuses,
    .notes =
        "16-bit images are equalised on 256 levels: the result has at most 256 distinct "
        "values, multiples of 257 (0, 257, ..., 65535).",
};

}  // namespace rawfx
