/*
 * Backs a bitmap class with native pixel memory and registers it with the host framework. Both
 * ways of building one, the declared constructor and the engine's direct route for results, first
 * have the request checked and laid out by one shared planner, then attach pixels and mark the
 * record valid last. The pixels are either borrowed from a MemoryBlock held by a reference, or
 * owned as a heap block or a mapping. A single release routine undoes whichever of these applies,
 * so the instance fields must always say truthfully which one it is.
 */
#include "companion/raw_bitmap.h"

#include <cstdlib>
#include <iterator>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include "companion/class_records.h"
#include "companion/companion_classes.h"
#include "companion/huge_pages.h"
#include "framework/companion_interface.h"

namespace rawcompanion {
namespace {

using rawfx::RawBitmapRecord;
using rawfx::Word;

// Filled in by RawBitmapDeclaration. DataOf finds the instance data through it, so that must have
// run before any callback here touches an object.
rawfx::ClassDeclaration gRecord;

BitmapData& DataOf(REALobject self) { return PartOf<BitmapData>(self, gRecord); }

// From this size up a result bitmap gets a mapping of its own; below it calloc's clearing of
// reused heap memory costs less than mapping and unmapping.
constexpr size_t kMappedResultBytes = size_t{1} << 20;

// Leaves every field empty, so a second call does nothing: free accepts null and the block is
// already nil.
void ReleaseStorage(BitmapData& data) {
#if defined(__unix__)
  // The length doubles as the flag for how the pixels were obtained: a mapping must go back
  // through munmap with its full size, heap memory through free.
  if (data.mappedBytes != 0) {
    munmap(data.ownedPixels, data.mappedBytes);
  } else {
    std::free(data.ownedPixels);
  }
#else
  std::free(data.ownedPixels);
#endif
  data.ownedPixels = nullptr;
  data.mappedBytes = 0;
  if (data.block != nullptr) rawhost::Host::Current().Unlock(data.block);
  data.block = nullptr;
  data.record = RawBitmapRecord{};
}

// Overwrites the fields without releasing anything, so it suits only an instance that owns nothing
// yet.
void Construct(REALobject self) { DataOf(self) = BitmapData{}; }
void Destruct(REALobject self) { ReleaseStorage(DataOf(self)); }

// The declared constructor. A second call replaces what the first built; a refused call
// leaves an invalid bitmap with no pixels.
void Constructor(REALobject self, REALobject block, int32_t width, int32_t height, int32_t rowBytes,
                 int32_t format) {
  BitmapData& data = DataOf(self);
  ReleaseStorage(data);
  RawBitmapRecord layout{};
  int64_t bytes = 0;
  if (!PlanBitmap(width, height, rowBytes, format, &layout, &bytes)) return;
  uint8_t* pixels = nullptr;
  if (block != nullptr) {
    rawhost::Host& host = rawhost::Host::Current();
    try {
      // The type test comes first so that the size is asked only of a real MemoryBlock. A 10 x 4
      // bitmap of 4-byte pixels with rowBytes 0 needs 40 * 4 = 160 bytes; a larger block is
      // accepted.
      if (!host.IsA(block, "MemoryBlock") || host.MemoryBlockSize(block) < bytes) return;
      pixels = host.MemoryBlockData(block);
    } catch (const rawhost::HostError&) {
      return;
    }
    // 16-bit and wider readers load whole channel values from these bytes.
    const uintptr_t channelBytes = static_cast<uintptr_t>(layout.bitsPerChannel / 8);
    if (pixels == nullptr || reinterpret_cast<uintptr_t>(pixels) % channelBytes != 0) return;
    // The reference is taken only once every check has passed, so the early returns above have
    // nothing to give back. ReleaseStorage drops it.
    host.Lock(block);
    data.block = block;
  } else {
    if (!rawhost::Host::Current().AllowAllocation()) return;
    pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (pixels == nullptr) return;
    AdviseHugePages(pixels, static_cast<size_t>(bytes));
    data.ownedPixels = pixels;
  }
  // Copying the layout also sets pixels to null and valid to 0, so both are assigned after it.
  data.record = layout;
  data.record.pixels = pixels;
  data.record.valid = 1;
}

// The getters read the cleared record of an invalid bitmap as zeros. Format then gives 0, which is
// also Gray8, so only Valid tells the two apart.
int32_t GetWidth(REALobject self, Word) { return DataOf(self).record.width; }
int32_t GetHeight(REALobject self, Word) { return DataOf(self).record.height; }
int32_t GetRowBytes(REALobject self, Word) { return DataOf(self).record.rowBytes; }
int32_t GetChannelCount(REALobject self, Word) { return DataOf(self).record.channelCount; }
int32_t GetBitsPerChannel(REALobject self, Word) { return DataOf(self).record.bitsPerChannel; }
int32_t GetFormat(REALobject self, Word) { return DataOf(self).record.format; }
bool GetHasAlpha(REALobject self, Word) { return DataOf(self).record.hasAlpha != 0; }
bool GetValid(REALobject self, Word) { return DataOf(self).record.valid != 0; }

// The Format property returns the record's number under this enumeration, so the numbers in these
// strings must agree with the ones FindFormat accepts.
const char* const kFormatEntries[] = {
    "Gray8 = 0",
    "Gray16 = 1",
    "GrayAlpha8 = 2",
    "RGB8 = 3",
    "BGR8 = 4",
    "RGBA8 = 5",
    "BGRA8 = 6",
    "ARGB8 = 7",
    "ABGR8 = 8",
    "RGB16 = 9",
    "BGR16 = 10",
    "RGBA16 = 11",
    "BGRA16 = 12",
    "PremultipliedRGBA8 = 13",
    "PremultipliedBGRA8 = 14",
    "PremultipliedARGB8 = 15",
    "PremultipliedRGBA16 = 16",
    "ARGB16 = 17",
    "ABGR16 = 18",
    "RGBX8 = 19",
    "XRGB8 = 20",
    "RGBA32F = 21",
    "GrayAlpha16 = 22",
    "AlphaGray8 = 23",
};

const rawfx::EnumDeclaration kEnums[] = {
    {"RawBitmapFormat",
     "Integer",
     rawfx::kEnumerationFlags,
     kFormatEntries,
     static_cast<Word>(std::size(kFormatEntries)),
     {}},
};

const rawfx::PropertyDeclaration kProperties[] = {
    ReadOnlyProperty("Width", "Integer", &GetWidth),
    ReadOnlyProperty("Height", "Integer", &GetHeight),
    ReadOnlyProperty("RowBytes", "Integer", &GetRowBytes),
    ReadOnlyProperty("ChannelCount", "Integer", &GetChannelCount),
    ReadOnlyProperty("BitsPerChannel", "Integer", &GetBitsPerChannel),
    ReadOnlyProperty("Format", "RawBitmap.RawBitmapFormat", &GetFormat),
    ReadOnlyProperty("HasAlpha", "Boolean", &GetHasAlpha),
    ReadOnlyProperty("Valid", "Boolean", &GetValid),
};

const rawfx::MethodDeclaration kMethods[] = {
    MethodRecord(&Constructor, rawfx::kRawBitmapConstructor),
};

}  // namespace

// The outputs are written only on success; a refusal leaves the caller's values as they were.
bool PlanBitmap(int32_t width, int32_t height, int32_t rowBytes, int32_t format,
                RawBitmapRecord* layout, int64_t* bytes) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return false;
  if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide) return false;
  // Widened to 64 bits before multiplying, so that neither the row nor the total can overflow
  // before the limit is tested.
  const int64_t packedRow = int64_t{width} * info->pixelBytes;
  const int64_t row = rowBytes == 0 ? packedRow : int64_t{rowBytes};
  // This also refuses a negative rowBytes. With 16-bit channels and 6-byte pixels, width 3 packs
  // to 18 bytes: 19 is refused as odd, 20 is accepted as padding.
  if (row < packedRow || row % (info->bitsPerChannel / 8) != 0) return false;
  const int64_t total = row * height;
  if (total > kMaxBitmapBytes) return false;

  RawBitmapRecord r{};
  r.width = width;
  r.height = height;
  r.rowBytes = static_cast<int32_t>(row);
  r.channelCount = info->channelCount;
  r.pixelBytes = info->pixelBytes;
  r.redIndex = info->redIndex;
  r.greenIndex = info->greenIndex;
  r.blueIndex = info->blueIndex;
  r.alphaIndex = info->alphaIndex;
  r.format = info->format;
  r.hasAlpha = info->hasAlpha ? 1 : 0;
  r.bitsPerChannel = static_cast<uint8_t>(info->bitsPerChannel);
  *layout = r;
  *bytes = total;
  return true;
}

REALobject NewResultBitmap(rawhost::Host& host, int32_t width, int32_t height, int32_t format) {
  RawBitmapRecord layout{};
  int64_t bytes = 0;
  if (!PlanBitmap(width, height, 0, format, &layout, &bytes)) return nullptr;
  REALobject bitmap = host.New("RawBitmap");
  if (bitmap == nullptr) return nullptr;
  // Counted where the constructor counts it: after the object, for the pixels.
  if (!host.AllowAllocation()) {
    host.Unlock(bitmap);
    return nullptr;
  }
  BitmapData& data = DataOf(bitmap);
  const auto size = static_cast<size_t>(bytes);
  void* pixels = nullptr;
#if defined(__unix__)
  // At 4 bytes a pixel, 512 x 512 is exactly 1 MiB and is mapped, while 511 x 512 goes to calloc.
  if (size >= kMappedResultBytes) {
    pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not a null pointer, so it is turned into one here. mappedBytes stays 0, which
    // sends a failed mapping on to calloc below.
    if (pixels == MAP_FAILED) {
      pixels = nullptr;
    } else {
      data.mappedBytes = size;
      AdviseHugePages(pixels, size);
    }
  }
#endif
  if (data.mappedBytes == 0) pixels = std::calloc(size, 1);
  if (pixels == nullptr) {
    host.Unlock(bitmap);
    return nullptr;
  }
  data.ownedPixels = pixels;
  data.record = layout;
  data.record.pixels = static_cast<uint8_t*>(pixels);
  data.record.valid = 1;
  return bitmap;
}

// Returns the address of the static record, whose property, method and enum tables are static too,
// so the pointers in it stay valid after the call.
rawfx::ClassDeclaration* RawBitmapDeclaration() {
  gRecord = ClassRecord("RawBitmap", nullptr, sizeof(BitmapData), &Construct, &Destruct,
                        kProperties, kMethods);
  gRecord.enums = kEnums;
  gRecord.enumCount = static_cast<Word>(std::size(kEnums));
  return &gRecord;
}

}  // namespace rawcompanion
