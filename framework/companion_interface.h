// Reaching the companion's objects: class references cached on first use, the data records
// of bitmaps, masks and colours, and the creation of bitmaps and masks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/filter_engine.h"
#include "framework/filter_job.h"
#include "framework/records.h"
#include "plugin/host_interface.h"

namespace rawfx {

// Cached on first use; the start-up clears them (ClearCompanionClassCache, plugin/plugin_main.h).
REALclassRef RawBitmapClass();
REALclassRef RawBitmapMaskClass();
REALclassRef RGBColorClass();

RawBitmapRecord* RawBitmapRecordOf(REALobject bitmap);  // null for nil or a non-bitmap
MaskReader* MaskReaderOf(REALobject mask);
ColorRecord* ColorRecordOf(REALobject color);

// A new, valid RawBitmap of format 0 (one byte per pixel), or nil; the caller owns it.
REALobject CreateRawBitmap(int32_t width, int32_t height, int32_t rowBytes);
// A new RawBitmapMask over `bitmap` (not inverted, channel 0), or nil; the caller owns it.
REALobject CreateRawBitmapMask(REALobject bitmap);

inline constexpr const char* kRawBitmapConstructor =
    "Constructor(srcBlock as MemoryBlock, width as Integer,height as Integer,rowBytes as "
    "Integer,imageFormat as RawBitmap.RawBitmapFormat)";
inline constexpr const char* kRawBitmapMaskConstructor =
    "Constructor(bitMap as RawBitmap, inverted as Boolean, activeChannel as UInt8)";

// The MPImageFilterRaw part sits directly before the first class part of an instance; an
// effect's own data follows it and the parts of any classes in between.
template <class... PartsBetween>
FilterBase& FilterBaseBefore(void* ownData) {
  constexpr size_t kBetween = (sizeof(FilterBase) + ... + sizeof(PartsBetween));
  return *reinterpret_cast<FilterBase*>(static_cast<uint8_t*>(ownData) - kBetween);
}

}  // namespace rawfx
