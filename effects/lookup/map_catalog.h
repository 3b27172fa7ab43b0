// MapEffectRaw as data: no property of its own beside the Mask, and its operations, which take
// the three tables as arguments. Its Apply(source) with no tables is declared too and does
// nothing; it has no asynchronous form.
#pragma once

#include "effects/lookup/map_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

inline constexpr const char* kMapApplyDeclaration =
    "Apply(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8) as RawBitmap";
inline constexpr const char* kMapApplyInPlaceDeclaration =
    "ApplyInPlace(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8)";

// In the order the class declares them.
inline constexpr OperationRow kMapOperations[] = {
    {kMapApplyDeclaration, OperationForm::kNew, OperationTiming::kSync},
    {kApplyDeclaration, OperationForm::kNew, OperationTiming::kSync},
    {kMapApplyInPlaceDeclaration, OperationForm::kInPlace, OperationTiming::kSync},
};

inline constexpr StatusRow kMapStatuses[] = {
    {4,
     "the source is nil, or one of the three arrays is nil or counts fewer than 256 entries "
     "(the operations with arrays)"},
};

inline constexpr ClassCatalog kMapCatalog = {
    "MapEffectRaw",
    {},
    kMapOperations,
    "sends red, green and blue through three caller-supplied 256-entry maps",
    kMapStatuses,
    "Apply(source) without arrays returns nil and writes no status. 16-bit sources are mapped on "
    "256 levels: each value's high byte picks the entry, which is written times 257, so the "
    "result has at most 256 distinct values."};

}  // namespace rawfx
