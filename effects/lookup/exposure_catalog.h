// ExposureEffectRaw as data: its property and its operations.
#pragma once

#include <cstddef>

#include "effects/lookup/exposure_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr PropertyRow kExposureProperties[] = {
    {"Exposure", "Single", offsetof(ExposureData, Exposure), PropertyKind::kSingle, 1.0f, 0.0f,
     5.0f, RangeRule::kClamped, "curve strength; the effect uses 0..5 (default 1)", "--exposure",
     "X"},
};

inline constexpr ClassCatalog kExposureCatalog = {"ExposureEffectRaw", kExposureProperties,
                                                  kFourOperations};

}  // namespace rawfx
