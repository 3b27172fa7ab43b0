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

inline constexpr ClassCatalog kMapCatalog = {"MapEffectRaw", {}, kMapOperations};

}  // namespace rawfx
