// The companion's four class records and the declaration strings that tools call by.
#pragma once

#include "plugin/host_interface.h"

namespace rawcompanion {

using rawfx::REALobject;

inline constexpr const char* kColorConstructor8 =
    "Constructor(red as UInt8, green as UInt8, blue as UInt8, alpha as UInt8)";
inline constexpr const char* kColorConstructor16 =
    "Constructor(red as UInt16, green as UInt16, blue as UInt16, alpha as UInt16)";
inline constexpr const char* kCancelDeclaration = "Cancel()";

// Each call rebuilds the static record (classDataOffset 0) for a fresh registration.
rawfx::ClassDeclaration* ImageFilterDeclaration();  // MPImageFilterRaw
rawfx::ClassDeclaration* RawBitmapDeclaration();
rawfx::ClassDeclaration* RawBitmapMaskDeclaration();
rawfx::ClassDeclaration* RGBColorDeclaration();

}  // namespace rawcompanion
