/*
 * Keeps each colour at 8 and 16 bits per component, so that neither depth has to be converted when
 * read. Both constructors fill the two sets together, deriving the one they were not given, and
 * the read-only properties report the 8-bit set.
 */
#include "companion/class_records.h"
#include "companion/companion_classes.h"
#include "framework/records.h"

namespace rawcompanion {
namespace {

using rawfx::ColorRecord;
using rawfx::REALobject;
using rawfx::Word;

// Filled in by RGBColorDeclaration, which hands out its address; DataOf finds an instance's data
// through it.
rawfx::ClassDeclaration gRecord;

ColorRecord& DataOf(REALobject self) { return PartOf<ColorRecord>(self, gRecord); }

// The two depths of one component: 16 = 8 x 257, 8 = 16 >> 8, as the engine converts.
constexpr uint16_t Wide(uint8_t v) { return static_cast<uint16_t>(v * 257u); }
// Drops the low byte without rounding: 0x12FF gives 0x12, which Wide turns into 0x1212. Going from
// 8 bits to 16 and back loses nothing.
constexpr uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Opaque black until a constructor runs; 65535 is 255 x 257, so the depths agree.
void Construct(REALobject self) { DataOf(self) = ColorRecord{0, 0, 0, 255, 0, 0, 0, 65535}; }

void Constructor8(REALobject self, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  DataOf(self) =
      ColorRecord{red, green, blue, alpha, Wide(red), Wide(green), Wide(blue), Wide(alpha)};
}

void Constructor16(REALobject self, uint16_t red, uint16_t green, uint16_t blue, uint16_t alpha) {
  // The 16-bit values are stored exactly as given.
  DataOf(self) =
      ColorRecord{Narrow(red), Narrow(green), Narrow(blue), Narrow(alpha), red, green, blue, alpha};
}

int32_t GetRed(REALobject self, Word) { return DataOf(self).red8; }
int32_t GetGreen(REALobject self, Word) { return DataOf(self).green8; }
int32_t GetBlue(REALobject self, Word) { return DataOf(self).blue8; }
int32_t GetAlpha(REALobject self, Word) { return DataOf(self).alpha8; }

const rawfx::PropertyDeclaration kProperties[] = {
    ReadOnlyProperty("Red", "Integer", &GetRed),
    ReadOnlyProperty("Green", "Integer", &GetGreen),
    ReadOnlyProperty("Blue", "Integer", &GetBlue),
    ReadOnlyProperty("Alpha", "Integer", &GetAlpha),
};

const rawfx::MethodDeclaration kMethods[] = {
    MethodRecord(&Constructor8, kColorConstructor8),
    MethodRecord(&Constructor16, kColorConstructor16),
};

}  // namespace

rawfx::ClassDeclaration* RGBColorDeclaration() {
  gRecord = ClassRecord("QuillmarColors.RGBColor", nullptr, sizeof(ColorRecord), &Construct,
                        nullptr, kProperties, kMethods);
  return &gRecord;
}

}  // namespace rawcompanion
