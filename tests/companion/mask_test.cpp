/*
 * Checks the values a mask gives to filters at both depths, and how long it holds its bitmap. A
 * read takes two steps through the reader's function table: one call finds the row, the other
 * takes a value from it, converting depth and applying inversion. Coordinates outside the bitmap,
 * or a mask with no usable bitmap, read as zero whatever the inversion. The bitmap must stay alive
 * as long as the mask reads from it, so the mask keeps its own reference.
 */
#include <cstring>

#include "companion/raw_bitmap_mask.h"
#include "companion_fixture.h"
#include "framework/companion_interface.h"

namespace companion_test {
namespace {

using rawcompanion::MaskReaderOf;
using rawfx::MaskReader;

struct MaskValues {
  uint8_t v8;
  uint16_t v16;
};

// Reads one point at both depths. The row pointer is passed on unchecked, and it is null for a row
// outside the bitmap, so the value functions must accept null and return 0.
MaskValues Read(MaskReader& reader, int32_t x, int32_t y) {
  return {reader.table->MaskValue8(&reader, reader.table->MaskRow8(&reader, y), x),
          reader.table->MaskValue16(&reader, reader.table->MaskRow16(&reader, y), x)};
}

void Store(uint8_t* at, int bits, uint32_t v) {
  if (bits == 8) {
    *at = static_cast<uint8_t>(v);
  } else {
    const uint16_t w = static_cast<uint16_t>(v);
    // Copying the bytes avoids a 16-bit store through a byte pointer, and keeps the machine's own
    // byte order.
    std::memcpy(at, &w, 2);
  }
}

using MaskTest = CompanionTest;

// stored is the raw channel value in the bitmap's own depth, before inversion; both expected
// values are what a filter reads afterwards.
struct DepthCase {
  int32_t format;
  uint32_t stored;
  bool inverted;
  uint8_t expect8;
  uint16_t expect16;
};
// Inversion subtracts from the maximum of the depth: 200 becomes 55, widened to 55 * 257 = 14135.
// For 16 bits, 0x12FF becomes 0xED00, and its high byte 0xED is the 8-bit value.
const DepthCase kDepths[] = {
    {rawcompanion::kGray8, 0, false, 0, 0},
    {rawcompanion::kGray8, 200, false, 200, 200 * 257},
    {rawcompanion::kGray8, 255, false, 255, 65535},
    {rawcompanion::kGray8, 200, true, 55, 55 * 257},
    {rawcompanion::kGray8, 0, true, 255, 65535},
    {rawcompanion::kGray16, 0x12FF, false, 0x12, 0x12FF},
    {rawcompanion::kGray16, 0xFFFF, false, 0xFF, 0xFFFF},
    {rawcompanion::kGray16, 0x12FF, true, 0xED, 0xED00},
    {rawcompanion::kGray16, 0x00FF, true, 0xFF, 0xFF00},
};

TEST_F(MaskTest, ValuesConvertBetweenDepthsAndHonourInversion) {
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " value " << c.stored
                                    << (c.inverted ? " inverted" : ""));
    REALobject bitmap = rawcompanion::NewRawBitmap(host, 2, 2, c.format);
    const int bits = Record(bitmap).bitsPerChannel;
    // The value goes to pixel (1, 1) and not (0, 0), so the read has to apply both the row stride
    // and the pixel size to find it.
    Store(Row(bitmap, 1) + Record(bitmap).pixelBytes, bits, c.stored);
    REALobject mask = rawcompanion::NewMask(host, bitmap, c.inverted);
    const MaskValues v = Read(MaskReaderOf(host, mask), 1, 1);
    EXPECT_EQ(v.v8, c.expect8);
    EXPECT_EQ(v.v16, c.expect16);
    EXPECT_EQ(host.Get<bool>(mask, "Inverted"), c.inverted);
    host.Unlock(mask);
    host.Unlock(bitmap);
  }
}

// A mask smaller than the image gives the full effect outside it, inverted or not.
TEST_F(MaskTest, OutsideTheBitmapReadsZero) {
  REALobject bitmap = rawcompanion::NewRawBitmap(host, 3, 2, rawcompanion::kGray16);
  for (int32_t y = 0; y < 2; ++y) std::memset(Row(bitmap, y), 0x40, 6);
  // The first four points lie one step beyond each edge. Row 65536 would turn into row 0 if it
  // were cut to 16 bits, and column 2 is valid there, so such a wrap would read a real pixel.
  const int32_t outside[][2] = {{3, 0}, {-1, 0}, {0, 2}, {0, -1}, {1000000, 1}, {2, 65536}};
  for (bool inverted : {false, true}) {
    REALobject mask = rawcompanion::NewMask(host, bitmap, inverted);
    MaskReader& reader = MaskReaderOf(host, mask);
    EXPECT_EQ(reader.table->MaskRow8(&reader, 2), nullptr);
    EXPECT_EQ(reader.table->MaskRow16(&reader, -1), nullptr);
    for (const auto& xy : outside) {
      SCOPED_TRACE(testing::Message() << xy[0] << "," << xy[1] << (inverted ? " inverted" : ""));
      // Inversion must not touch the outside value, or the zero would turn into 255 and 65535.
      const MaskValues v = Read(reader, xy[0], xy[1]);
      EXPECT_EQ(v.v8, 0);
      EXPECT_EQ(v.v16, 0);
    }
    EXPECT_EQ(Read(reader, 2, 1).v16, inverted ? 0xBFBF : 0x4040) << "inside still reads";
    host.Unlock(mask);
  }
  host.Unlock(bitmap);
}

// The channel is an index into the pixel as stored, whatever the channel means: index 0 reads the
// first value for both RGBA and ARGB.
TEST_F(MaskTest, ActiveChannelCountsValuesInPixelOrder) {
  struct Case {
    int32_t format;
    uint8_t channel;
    uint8_t expect8;
  };
  // Channel k of the pixel holds 10 x (k + 1) (16 bits: in the high byte).
  const Case cases[] = {
      {rawcompanion::kRGBA8, 0, 10},      {rawcompanion::kRGBA8, 3, 40},
      {rawcompanion::kARGB8, 0, 10},      {rawcompanion::kRGBA8, 4, 10},  // absent: channel 0
      {rawcompanion::kRGBA16, 2, 30},     {rawcompanion::kRGBA16, 200, 10},
      {rawcompanion::kGrayAlpha8, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " channel " << int(c.channel));
    REALobject bitmap = rawcompanion::NewRawBitmap(host, 1, 1, c.format);
    const auto& r = Record(bitmap);
    for (int k = 0; k < r.channelCount; ++k) {
      // At 16 bits the value is shifted up, so channel 2 stores 30 * 256 = 0x1E00 and its 8-bit
      // reading is 30 again.
      Store(r.pixels + k * r.bitsPerChannel / 8, r.bitsPerChannel,
            r.bitsPerChannel == 8 ? 10u * (k + 1) : 10u * (k + 1) << 8);
    }
    REALobject mask = rawcompanion::NewMask(host, bitmap, false, c.channel);
    EXPECT_EQ(Read(MaskReaderOf(host, mask), 0, 0).v8, c.expect8);
    // The property reports the channel really used, so asking for 200 on a four-channel bitmap
    // reads back as 0.
    EXPECT_EQ(host.Get<int32_t>(mask, "ActiveChannel"), c.channel < r.channelCount ? c.channel : 0);
    host.Unlock(mask);
    host.Unlock(bitmap);
  }
}

TEST_F(MaskTest, HoldsOneReferenceOnItsBitmapUntilDestroyed) {
  REALobject bitmap = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kGray8);
  // As the library creates it: CreateInstance and the declared constructor by its string.
  REALobject mask = host.New("RawBitmapMask");
  host.Call<void, REALobject, bool, uint8_t>(mask, rawfx::kRawBitmapMaskConstructor, bitmap, false,
                                             0);
  EXPECT_EQ(host.RefCount(bitmap), 2);
  // The second call also changes the inversion, which the read further down confirms.
  host.Call<void, REALobject, bool, uint8_t>(mask, rawfx::kRawBitmapMaskConstructor, bitmap, true,
                                             0);
  EXPECT_EQ(host.RefCount(bitmap), 2) << "constructing again keeps one reference";
  // Gives up the test's own reference, so from here the mask's is the only one and the test must
  // not unlock the bitmap again.
  host.Unlock(bitmap);
  Row(bitmap, 3)[3] = 9;  // still alive through the mask
  // The stored 9 reads as 255 - 9 = 246, because the second construction switched inversion on.
  EXPECT_EQ(Read(MaskReaderOf(host, mask), 3, 3).v8, 246);
  // Destroying the mask must release the bitmap too; the fixture's teardown would report it as
  // left alive otherwise.
  host.Unlock(mask);
}

// Nothing to read gives the full effect everywhere, never a read of foreign pixels.
TEST_F(MaskTest, WithoutUsableBitmapReadsZeroEverywhere) {
  REALobject fresh = host.New("RawBitmapMask");  // its constructor method never ran
  // Inversion is on here, so a zero that went through it would come out as 255 and fail.
  REALobject nilMask = rawcompanion::NewMask(host, nullptr, true);
  REALobject floats = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kRGBA32F);
  std::memset(Record(floats).pixels, 0xFF, 2 * 2 * 16);
  REALobject floatMask = rawcompanion::NewMask(host, floats, true);
  REALobject color = rawcompanion::NewColor8(host, 1, 2, 3);
  REALobject colorMask = rawcompanion::NewMask(host, color);
  for (REALobject mask : {fresh, nilMask, floatMask, colorMask}) {
    const MaskValues v = Read(MaskReaderOf(host, mask), 1, 1);
    EXPECT_EQ(v.v8, 0);
    EXPECT_EQ(v.v16, 0);
    host.Unlock(mask);
  }
  EXPECT_EQ(host.RefCount(color), 1) << "an object that is no bitmap is not held";
  host.Unlock(color);
  host.Unlock(floats);
}

}  // namespace
}  // namespace companion_test
