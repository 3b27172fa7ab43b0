/*
 * Lets filter workers read one channel of a bitmap as mask values of 8 or 16 bits. Constructor
 * takes a reference on the bitmap, and InitMask copies its geometry and picks a function table for
 * its depth and inversion. A worker then asks the table for a row handle and passes that handle
 * back with each x. The pixels are not copied, so the reference must be held for as long as the
 * mask points to them. A mask without a usable bitmap gets a table that answers 0 everywhere.
 */
#include "companion/raw_bitmap_mask.h"

#include <cstring>

#include "companion/class_records.h"
#include "companion/companion_classes.h"
#include "framework/companion_interface.h"

namespace rawcompanion {
namespace {

using rawfx::MaskReader;
using rawfx::MaskRowHandle;
using rawfx::Word;

rawfx::ClassDeclaration gRecord;

// The cast holds only while the reader sits at the very start of MaskData, so that both share one
// address.
const MaskData& Mask(MaskReader* reader) { return *reinterpret_cast<const MaskData*>(reader); }

// Called per pixel from every masked worker at once: no locks, no host calls, only reads of
// fields that are fixed once the mask is constructed.
MaskRowHandle RowOf(MaskReader* reader, int32_t y) {
  const MaskData& m = Mask(reader);
  // As unsigned, -1 becomes 4294967295, so one comparison rejects rows above and below the bitmap.
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(m.height)) return nullptr;
  // The row number is widened before the multiplication: row 40000 at 60000 bytes a row is offset
  // 2400000000, too large for 32 bits.
  return const_cast<uint8_t*>(m.pixels + static_cast<intptr_t>(y) * m.rowBytes);
}

// Outside the bitmap, before inversion: 0, the full effect.
inline bool Outside(const MaskData& m, MaskRowHandle row, int32_t x) {
  return row == nullptr || static_cast<uint32_t>(x) >= static_cast<uint32_t>(m.width);
}

template <bool Inverted>
uint32_t Read8(const MaskData& m, MaskRowHandle row, int32_t x) {
  // The start of the active channel is already part of m.pixels, so stepping by whole pixels stays
  // on that channel.
  const uint32_t v = static_cast<const uint8_t*>(row)[static_cast<intptr_t>(x) * m.pixelBytes];
  return Inverted ? 255u - v : v;
}

template <bool Inverted>
uint32_t Read16(const MaskData& m, MaskRowHandle row, int32_t x) {
  uint16_t v;
  // memcpy loads the value in the machine's own byte order and asks for no alignment.
  std::memcpy(&v, static_cast<const uint8_t*>(row) + static_cast<intptr_t>(x) * m.pixelBytes,
              sizeof v);
  return Inverted ? 65535u - v : v;
}

// Inversion happens inside Read8, after the bounds test, so a position outside stays 0 in an
// inverted mask too. The three readers below work the same way.
template <bool Inverted>
uint8_t Value8Of8(MaskReader* reader, MaskRowHandle row, int32_t x) {
  const MaskData& m = Mask(reader);
  return Outside(m, row, x) ? 0 : static_cast<uint8_t>(Read8<Inverted>(m, row, x));
}
template <bool Inverted>
uint16_t Value16Of8(MaskReader* reader, MaskRowHandle row, int32_t x) {
  const MaskData& m = Mask(reader);
  // Multiplying by 257 repeats the byte and spans the full range: 255 becomes 65535 and 128
  // becomes 32896.
  return Outside(m, row, x) ? 0 : static_cast<uint16_t>(Read8<Inverted>(m, row, x) * 257u);
}
template <bool Inverted>
uint8_t Value8Of16(MaskReader* reader, MaskRowHandle row, int32_t x) {
  const MaskData& m = Mask(reader);
  // Keeping the high byte undoes that widening: 32896 >> 8 is 128.
  return Outside(m, row, x) ? 0 : static_cast<uint8_t>(Read16<Inverted>(m, row, x) >> 8);
}
template <bool Inverted>
uint16_t Value16Of16(MaskReader* reader, MaskRowHandle row, int32_t x) {
  const MaskData& m = Mask(reader);
  return Outside(m, row, x) ? 0 : static_cast<uint16_t>(Read16<Inverted>(m, row, x));
}

MaskRowHandle NoRow(MaskReader*, int32_t) { return nullptr; }
uint8_t Zero8(MaskReader*, MaskRowHandle, int32_t) { return 0; }
uint16_t Zero16(MaskReader*, MaskRowHandle, int32_t) { return 0; }

// One table per bitmap depth and inversion, chosen at construction, so a value costs one
// bounds test and one load.
constexpr rawfx::MaskReaderTable kEmpty = {nullptr, &NoRow, &Zero8, nullptr, &NoRow, &Zero16};
constexpr rawfx::MaskReaderTable kOver8 = {nullptr, &RowOf, &Value8Of8<false>,
                                           nullptr, &RowOf, &Value16Of8<false>};
constexpr rawfx::MaskReaderTable kOver8Inverted = {nullptr, &RowOf, &Value8Of8<true>,
                                                   nullptr, &RowOf, &Value16Of8<true>};
constexpr rawfx::MaskReaderTable kOver16 = {nullptr, &RowOf, &Value8Of16<false>,
                                            nullptr, &RowOf, &Value16Of16<false>};
constexpr rawfx::MaskReaderTable kOver16Inverted = {nullptr, &RowOf, &Value8Of16<true>,
                                                    nullptr, &RowOf, &Value16Of16<true>};

MaskData& DataOf(REALobject self) { return PartOf<MaskData>(self, gRecord); }

void Construct(REALobject self) {
  MaskData& m = DataOf(self);
  m = MaskData{};
  // Installs the empty table, so a mask that Constructor has not yet filled still has functions to
  // call.
  InitMask(m, nullptr, false, 0);
}

// Leaves m.pixels and the table untouched, so a caller that keeps the mask in use must run
// InitMask afterwards, as Constructor does.
void ReleaseBitmap(MaskData& m) {
  if (m.bitmap != nullptr) rawhost::Host::Current().Unlock(m.bitmap);
  m.bitmap = nullptr;
}

void Destruct(REALobject self) { ReleaseBitmap(DataOf(self)); }

// A null, dead or foreign object raises no error here: record stays null and the mask becomes an
// empty one that holds no reference.
void Constructor(REALobject self, REALobject bitmap, bool inverted, uint8_t activeChannel) {
  MaskData& m = DataOf(self);
  rawhost::Host& host = rawhost::Host::Current();
  const rawfx::RawBitmapRecord* record = nullptr;
  if (bitmap != nullptr) {
    try {
      if (host.IsA(bitmap, "RawBitmap")) {
        record = static_cast<const rawfx::RawBitmapRecord*>(
            host.DataOf(bitmap, host.FindClass("RawBitmap")));
      }
    } catch (const rawhost::HostError&) {
      record = nullptr;
    }
  }
  // The new bitmap is locked before the old one is released: constructing a mask again over
  // the bitmap it already holds must not free it in between.
  if (record != nullptr) host.Lock(bitmap);
  ReleaseBitmap(m);
  if (record != nullptr) m.bitmap = bitmap;
  InitMask(m, record, inverted, activeChannel);
}

bool GetInverted(REALobject self, Word) { return DataOf(self).inverted != 0; }
int32_t GetActiveChannel(REALobject self, Word) { return DataOf(self).activeChannel; }

const rawfx::PropertyDeclaration kProperties[] = {
    ReadOnlyProperty("Inverted", "Boolean", &GetInverted),
    ReadOnlyProperty("ActiveChannel", "Integer", &GetActiveChannel),
};

const rawfx::MethodDeclaration kMethods[] = {
    MethodRecord(&Constructor, rawfx::kRawBitmapMaskConstructor),
};

}  // namespace

// Everything is reset first, so each early return leaves a complete empty mask. Inverted is kept
// even then, and ActiveChannel reports the channel really used, not the one asked for.
void InitMask(MaskData& m, const rawfx::RawBitmapRecord* bitmap, bool inverted,
              uint8_t activeChannel) {
  m.inverted = inverted ? 1 : 0;
  m.activeChannel = 0;
  m.pixels = nullptr;
  m.width = m.height = m.rowBytes = m.pixelBytes = 0;
  m.reader.table = &kEmpty;
  if (bitmap == nullptr || bitmap->valid == 0 || bitmap->pixels == nullptr) return;
  const int32_t bits = bitmap->bitsPerChannel;
  // Other depths, such as the 32 bits of RGBA32F, have no reader and leave the mask empty.
  if (bits != 8 && bits != 16) return;
  // Channels count in memory order, so channel 0 of BGRA8 is blue. A number past the end falls
  // back to 0, as 3 does for RGB8.
  const int32_t channel = activeChannel < bitmap->channelCount ? activeChannel : 0;
  m.activeChannel = static_cast<uint8_t>(channel);
  // For channel 3 of RGBA16 this moves the start by 3 * 2 = 6 bytes, onto alpha.
  m.pixels = bitmap->pixels + channel * (bits / 8);
  m.width = bitmap->width;
  m.height = bitmap->height;
  m.rowBytes = bitmap->rowBytes;
  m.pixelBytes = bitmap->pixelBytes;
  if (bits == 8) {
    m.reader.table = inverted ? &kOver8Inverted : &kOver8;
  } else {
    m.reader.table = inverted ? &kOver16Inverted : &kOver16;
  }
}

rawfx::ClassDeclaration* RawBitmapMaskDeclaration() {
  gRecord = ClassRecord("RawBitmapMask", nullptr, sizeof(MaskData), &Construct, &Destruct,
                        kProperties, kMethods);
  return &gRecord;
}

}  // namespace rawcompanion
