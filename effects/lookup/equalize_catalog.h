// EqualizeEffectRaw as data: no property of its own beside the Mask, and its operations.
#pragma once

#include "effects/lookup/equalize_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr StatusRow kEqualizeStatuses[] = {kNilSourceStatus};

inline constexpr ClassCatalog kEqualizeCatalog = {
    "EqualizeEffectRaw",
    {},
    kFourOperations,
    "equalises the histogram of each colour channel",
    kEqualizeStatuses,
    "16-bit sources are equalised on 256 levels: the result has at most 256 distinct values, "
    "multiples of 257."};

}  // namespace rawfx
