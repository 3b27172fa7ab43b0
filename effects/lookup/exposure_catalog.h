// ExposureEffectRaw as data: its property, its operations and its constructors.
#pragma once

#include <cstddef>

#include "effects/lookup/exposure_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

// Row 0 is read by index elsewhere: Construct takes the default 1.0 from it and ClampExposure its
// limits 0 and 5. A property added before it would shift both, so new rows go after it.
inline constexpr PropertyRow kExposureProperties[] = {
    {"Exposure", "Single", offsetof(ExposureData, Exposure), PropertyKind::kSingle, 1.0f, 0.0f,
     5.0f, RangeRule::kClamped, "curve strength; the effect uses 0..5 (default 1)", "--exposure",
     "X"},
};

// Its constructors, declared before its operations.
inline constexpr MethodRow kExposureMethods[] = {
    kDefaultConstructorRow,
    {"Constructor(exposure as Single)", "sets Exposure, stored as given"},
};

inline constexpr StatusRow kExposureStatuses[] = {kNilSourceStatus};

// The figures in the notes follow from the curve: e^-1 is about 0.368, so white becomes 255 ×
// 0.632 = 161.2, and e^-5 is about 0.0067, which gives 253.3.
inline constexpr ClassCatalog kExposureCatalog = {
    .name = "ExposureEffectRaw",
    .properties = kExposureProperties,
    .operations = kFourOperations,
    .methods = kExposureMethods,
    .summary = "applies the exposure curve 1 − e^(−exposure·t)",
    .statuses = kExposureStatuses,
    .notes =
        "The curve is not rescaled to end at white: white becomes 255 × (1 − e^−exposure), so "
        "exposure 1 (the default) maps white to 161, and even exposure 5 only to 253.",
    .callerNotes = "Each operation stores the clamped Exposure back (NaN becomes 0).",
    .rowReach = 0,
};

}  // namespace rawfx
