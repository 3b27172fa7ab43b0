// The declaration strings of the four operations every effect class names, exactly as the
// language sees them. Tone and filter effects take them from here alone.
#pragma once

namespace rawfx {

inline constexpr const char* kApplyDeclaration = "Apply(source as RawBitmap) as RawBitmap";
inline constexpr const char* kApplyInPlaceDeclaration = "ApplyInPlace(source as RawBitmap)";
inline constexpr const char* kApplyAsyncDeclaration =
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
inline constexpr const char* kApplyInPlaceAsyncDeclaration =
    "ApplyInPlaceAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";

}  // namespace rawfx
