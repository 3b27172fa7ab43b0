// GainEffectRaw as data: its properties, in the order the class declares them (Bias before
// Gain, although Gain is stored first), its operations and its constructors.
#pragma once

#include <cstddef>

#include "effects/lookup/gain_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr PropertyRow kGainProperties[] = {
    {"Bias", "Single", offsetof(GainData, Bias), PropertyKind::kSingle, 0.5f, 0.0f, 1.0f,
     RangeRule::kClamped, "bias, 0..1: above 0.5 lifts the curve, below lowers it (default 0.5)",
     "--bias", "B"},
    {"Gain", "Single", offsetof(GainData, Gain), PropertyKind::kSingle, 0.5f, 0.0f, 1.0f,
     RangeRule::kClamped, "gain, 0..1: below 0.5 an S curve, above it the reverse (default 0.5)",
     "--gain", "G"},
};
inline constexpr const PropertyRow& kBiasRow = kGainProperties[0];
inline constexpr const PropertyRow& kGainRow = kGainProperties[1];

// Its constructors, declared before its operations.
inline constexpr MethodRow kGainMethods[] = {
    kDefaultConstructorRow,
    {"Constructor(gain as Single,bias as Single)", "sets Gain and Bias, stored as given"},
};

inline constexpr StatusRow kGainStatuses[] = {kNilSourceStatus};

inline constexpr ClassCatalog kGainCatalog = {
    .name = "GainEffectRaw",
    .properties = kGainProperties,
    .operations = kFourOperations,
    .methods = kGainMethods,
    .summary = "reshapes the tone curve with Schlick's gain and bias",
    .statuses = kGainStatuses,
    .callerNotes =
        "Each operation clamps Gain and then Bias and stores them back (NaN becomes 0). "
        "The class names only the IRawBitmapProcessor interface, although it has the "
        "asynchronous forms.",
    .rowReach = 0,
};

}  // namespace rawfx
