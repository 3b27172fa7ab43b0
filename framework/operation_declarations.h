// The declaration strings of the four operations every effect class names, exactly as the
// language sees them. Tone and filter effects take them from here alone.
#pragma once

#include "framework/class_catalog.h"

namespace rawfx {

inline constexpr const char* kApplyDeclaration = "Apply(source as RawBitmap) as RawBitmap";
inline constexpr const char* kApplyInPlaceDeclaration = "ApplyInPlace(source as RawBitmap)";
inline constexpr const char* kApplyAsyncDeclaration =
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
inline constexpr const char* kApplyInPlaceAsyncDeclaration =
    "ApplyInPlaceAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";

// The four, as the operation rows of a class that declares them all, in the order the classes
// declare them.
inline constexpr OperationRow kFourOperations[] = {
    {kApplyDeclaration, OperationForm::kNew, OperationTiming::kSync},
    {kApplyInPlaceDeclaration, OperationForm::kInPlace, OperationTiming::kSync},
    {kApplyAsyncDeclaration, OperationForm::kNew, OperationTiming::kAsync},
    {kApplyInPlaceAsyncDeclaration, OperationForm::kInPlace, OperationTiming::kAsync},
};

}  // namespace rawfx
