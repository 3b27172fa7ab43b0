/*
 * Finds the companion's classes by name, reads the native record behind an object, and builds new
 * bitmaps and masks by calling their constructors through looked-up addresses. Class references
 * and the bitmap constructor are kept in process-wide atomics, filled on first use and emptied
 * together by ClearCompanionClassCache. The record accessors and both creators go through those
 * cached classes.
 */
#include "framework/companion_interface.h"

#include <atomic>

#include "plugin/host_entries.h"
#include "plugin/plugin_main.h"

namespace rawfx {
namespace {

// Null means not looked up yet. constinit gives the words that value before any run-time
// initialiser can use them.
constinit std::atomic<REALclassRef> gRawBitmapClass{nullptr};
constinit std::atomic<REALclassRef> gRawBitmapMaskClass{nullptr};
constinit std::atomic<REALclassRef> gRGBColorClass{nullptr};
constinit std::atomic<void*> gRawBitmapConstructor{nullptr};

// A failed lookup is not stored, so the next call tries again. Two threads may both find null and
// both look the name up; no lock is taken, and the later store replaces the earlier.
REALclassRef CachedClass(std::atomic<REALclassRef>& word, const char* name) {
  REALclassRef cls = word.load(std::memory_order_acquire);
  if (cls == nullptr) {
    cls = pluginObjectType(name);
    if (cls != nullptr) word.store(cls, std::memory_order_release);
  }
  return cls;
}

using RawBitmapConstructorFn = void (*)(REALobject bitmap, REALobject block, int32_t width,
                                        int32_t height, int32_t rowBytes, int32_t format);
using RawBitmapMaskConstructorFn = void (*)(REALobject mask, REALobject bitmap, bool inverted,
                                            uint8_t activeChannel);

}  // namespace

// The constructor address is dropped along with the classes, so the next CreateRawBitmap resolves
// it afresh.
void ClearCompanionClassCache() {
  gRawBitmapClass.store(nullptr);
  gRawBitmapMaskClass.store(nullptr);
  gRGBColorClass.store(nullptr);
  gRawBitmapConstructor.store(nullptr);
}

REALclassRef RawBitmapClass() { return CachedClass(gRawBitmapClass, "RawBitmap"); }
REALclassRef RawBitmapMaskClass() { return CachedClass(gRawBitmapMaskClass, "RawBitmapMask"); }
REALclassRef RGBColorClass() { return CachedClass(gRGBColorClass, "QuillmarColors.RGBColor"); }

RawBitmapRecord* RawBitmapRecordOf(REALobject bitmap) {
  if (bitmap == nullptr) return nullptr;
  return static_cast<RawBitmapRecord*>(PluginGetPluginData(bitmap, RawBitmapClass()));
}

MaskReader* MaskReaderOf(REALobject mask) {
  if (mask == nullptr) return nullptr;
  return static_cast<MaskReader*>(PluginGetPluginData(mask, RawBitmapMaskClass()));
}

ColorRecord* ColorRecordOf(REALobject color) {
  if (color == nullptr) return nullptr;
  return static_cast<ColorRecord*>(PluginGetPluginData(color, RGBColorClass()));
}

REALobject CreateRawBitmap(int32_t width, int32_t height, int32_t rowBytes) {
  REALobject bitmap = CreateInstance(RawBitmapClass());
  if (bitmap == nullptr) return nullptr;
  void* constructor = gRawBitmapConstructor.load(std::memory_order_acquire);
  if (constructor == nullptr) {
    // The lookup goes through an instance, which is why the bitmap is created before its
    // constructor is known.
    constructor = REALLoadObjectMethod(bitmap, kRawBitmapConstructor);
    if (constructor != nullptr) gRawBitmapConstructor.store(constructor, std::memory_order_release);
  }
  if (constructor != nullptr) {
    reinterpret_cast<RawBitmapConstructorFn>(constructor)(bitmap, nullptr, width, height, rowBytes,
                                                          0);
  }
  // The constructor returns nothing, so success is read from the record: a bitmap whose valid
  // field is still 0 counts as failed.
  const RawBitmapRecord* record = RawBitmapRecordOf(bitmap);
  if (constructor == nullptr || record == nullptr || record->valid == 0) {
    // Gives up the reference obtained from CreateInstance, since the caller receives nil and could
    // not release it.
    REALUnlockObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

REALobject CreateRawBitmapMask(REALobject bitmap) {
  REALobject mask = CreateInstance(RawBitmapMaskClass());
  if (mask == nullptr) return nullptr;
  // Looked up on every call, unlike the bitmap constructor, so there is no cached address to
  // clear.
  void* constructor = REALLoadObjectMethod(mask, kRawBitmapMaskConstructor);
  if (constructor == nullptr) {
    REALUnlockObject(mask);
    return nullptr;
  }
  reinterpret_cast<RawBitmapMaskConstructorFn>(constructor)(mask, bitmap, false, 0);
  return mask;
}

}  // namespace rawfx
