// SelectiveColorEffectRaw as data: its properties in the order the class declares them, and
// its four operations. The colours it keeps are added through AddColor, a method; its
// GenerateBackgroundMask makes a mask rather than a bitmap.
#pragma once

#include <cstddef>

#include "effects/selective_color/selective_color_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr PropertyRow kSelectiveColorProperties[] = {
    {"SepiaValue", "Single", offsetof(SelectiveColorData, SepiaValue), PropertyKind::kSingle, 1.0f,
     0.0f, 1.0f, RangeRule::kNone, "the sepia tint's strength, 0 faint to 1 full (default 1)",
     "--sepia", "V"},
    {"BackgroundHandling", "SelectiveColorEffectRaw.BackgroundMethod",
     offsetof(SelectiveColorData, BackgroundHandling), PropertyKind::kEnumeration, 0.0f, 0.0f, 1.0f,
     RangeRule::kNone,
     "what the other pixels become: gray, sepia, or a number (other numbers are sepia; default "
     "gray)",
     "--background", "B", "BackgroundMethod"},
};
inline constexpr const PropertyRow& kSepiaValueRow = kSelectiveColorProperties[0];
inline constexpr const PropertyRow& kBackgroundHandlingRow = kSelectiveColorProperties[1];

inline constexpr ClassCatalog kSelectiveColorCatalog = {"SelectiveColorEffectRaw",
                                                        kSelectiveColorProperties, kFourOperations};

}  // namespace rawfx
