// MapEffectRaw as data: no property of its own beside the Mask, and its operations, which take
// the three tables as arguments. Its Apply(source) with no tables is declared too and does
// nothing; it has no asynchronous form. SetMaps is a method of its own.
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

inline constexpr MethodRow kMapMethods[] = {
    {"SetMaps(red() as UInt8,green() as UInt8,blue() as UInt8)",
     "stores the three arrays, holding a reference on each; the operations take theirs as "
     "arguments"},
};
inline constexpr const MethodRow& kSetMapsRow = kMapMethods[0];

inline constexpr ClassCatalog kMapCatalog = {
    .name = "MapEffectRaw",
    .properties = {},
    .operations = kMapOperations,
    .methods = kMapMethods,
    .summary = "sends each colour channel through a 256-entry table of your own",
    .statuses = kMapStatuses,
    .notes =
        "16-bit images are mapped on 256 levels: each value's high byte picks the table's "
        "entry, so the result has at most 256 distinct values, multiples of 257 (an entry "
        "of 1 becomes 257).",
    .callerNotes = "Apply(source) without arrays returns nil and writes no status.",
    .rowReach = 0,
};

}  // namespace rawfx
