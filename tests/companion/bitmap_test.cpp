/*
 * Builds raw bitmaps in each format, with good and bad sizes, and over memory supplied by the
 * caller, then inspects the record the other code reads. A request either yields a valid record
 * with usable pixels or an invalid one with a null pixel pointer. The tests also follow who holds
 * the storage: a bitmap over a memory block keeps a reference to it until the bitmap goes away or
 * is constructed again. Objects a test makes are unlocked by that test.
 */
#include <climits>
#include <cstddef>
#include <cstring>

#include "companion/raw_bitmap.h"
#include "companion_fixture.h"
#include "framework/companion_interface.h"

namespace companion_test {
namespace {

using rawcompanion::FindFormat;
using rawcompanion::FormatInfo;
using rawcompanion::kNoChannel;

using BitmapTest = CompanionTest;

// Every documented layout, as the constructed record reports it.
TEST_F(BitmapTest, EachFormatGivesItsLayoutAndZeroedOwnPixels) {
  // The expected values come from the format table itself, so adding a format also means changing
  // the count and the grey codes below.
  int32_t count = 0;
  const FormatInfo* table = rawcompanion::FormatTable(&count);
  ASSERT_EQ(count, 24);
  for (int32_t i = 0; i < count; ++i) {
    const FormatInfo& f = table[i];
    SCOPED_TRACE(f.name);
    REALobject bitmap = rawcompanion::NewRawBitmap(host, 3, 2, f.format);
    ASSERT_NE(bitmap, nullptr);
    const auto& r = Record(bitmap);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.format, f.format);
    EXPECT_EQ(r.channelCount, f.channelCount);
    EXPECT_EQ(r.bitsPerChannel, f.bitsPerChannel);
    // Four channels of 16 bits make 4 x 16 / 8 = 8 bytes per pixel, and a row of 3 pixels then
    // takes 24.
    EXPECT_EQ(r.pixelBytes, f.channelCount * f.bitsPerChannel / 8);
    EXPECT_EQ(r.rowBytes, 3 * r.pixelBytes);
    EXPECT_EQ(r.redIndex, f.redIndex);
    EXPECT_EQ(r.greenIndex, f.greenIndex);
    EXPECT_EQ(r.blueIndex, f.blueIndex);
    EXPECT_EQ(r.alphaIndex, f.alphaIndex);
    EXPECT_EQ(r.hasAlpha != 0, f.alphaIndex != kNoChannel);
    // Offsets lie inside the pixel and on a channel boundary; grey repeats its offset.
    const int valueBytes = f.bitsPerChannel / 8;
    // The indexes are byte offsets, not channel numbers: with 16-bit values they must be even.
    // Alpha is left out because it may be kNoChannel, which is no offset.
    for (uint8_t index : {r.redIndex, r.greenIndex, r.blueIndex}) {
      EXPECT_LT(index, r.pixelBytes);
      EXPECT_EQ(index % valueBytes, 0);
    }
    // Grey formats sit at both ends of the code range, 0 to 2 and 22 to 23, so a single comparison
    // would miss some.
    const bool grey = f.format <= 2 || f.format >= 22;
    EXPECT_EQ(grey, r.channelCount <= 2);
    if (grey) {
      EXPECT_TRUE(r.greenIndex == r.redIndex && r.blueIndex == r.redIndex);
    }
    const std::vector<uint8_t> bytes = Bytes(bitmap);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    host.Unlock(bitmap);
  }
  // One step outside each end of the valid codes 0 to 23.
  EXPECT_EQ(FindFormat(-1), nullptr);
  EXPECT_EQ(FindFormat(24), nullptr);
  EXPECT_EQ(FindFormat(0)->pixelBytes, 1) << "format 0 is one byte of grey per pixel";
  EXPECT_EQ(FindFormat(21)->bitsPerChannel, 32);
}

TEST_F(BitmapTest, PropertiesReadTheRecordAndCannotBeWritten) {
  // Five pixels of 8 bytes need 40, so asking for 48 shows that RowBytes reports the stored stride
  // and not a figure worked out from the width.
  REALobject bitmap = rawcompanion::NewRawBitmap(host, 5, 4, rawcompanion::kBGRA16, 48);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(host.Get<int32_t>(bitmap, "Width"), 5);
  EXPECT_EQ(host.Get<int32_t>(bitmap, "Height"), 4);
  EXPECT_EQ(host.Get<int32_t>(bitmap, "RowBytes"), 48);
  EXPECT_EQ(host.Get<int32_t>(bitmap, "ChannelCount"), 4);
  EXPECT_EQ(host.Get<int32_t>(bitmap, "BitsPerChannel"), 16);
  EXPECT_EQ(host.Get<int32_t>(bitmap, "Format"), rawcompanion::kBGRA16);
  EXPECT_TRUE(host.Get<bool>(bitmap, "HasAlpha"));
  EXPECT_TRUE(host.Get<bool>(bitmap, "Valid"));
  EXPECT_THROW(host.Set<int32_t>(bitmap, "Width", 9), rawhost::HostError);
  host.Unlock(bitmap);
}

// A rowBytes of 0 asks for rows without padding. expectedRowBytes counts only when valid is true.
struct Request {
  const char* what;
  int32_t width, height, rowBytes, format;
  bool valid;
  int32_t expectedRowBytes;
};
// Rows must hold their pixels and end on a whole channel value. Three 16-bit greys need 6 bytes,
// so 8 is accepted and 7 is not; one float RGBA pixel needs 16, and 18 is no multiple of 4. The
// row with INT32_MAX asks for 2 x 2147483647 bytes, about 4 GiB, though its pixels need just one
// byte per row.
const Request kRequests[] = {
    {"smallest", 1, 1, 0, 0, true, 1},
    {"widest row", 65536, 1, 0, 0, true, 65536},
    {"tallest", 1, 65536, 0, 0, true, 1},
    {"padded rows", 4, 3, 20, rawcompanion::kRGBA8, true, 20},
    {"exact rows", 4, 3, 16, rawcompanion::kRGBA8, true, 16},
    {"16-bit padded by whole values", 3, 2, 8, rawcompanion::kGray16, true, 8},
    {"float source", 2, 2, 0, rawcompanion::kRGBA32F, true, 32},
    {"zero width", 0, 1, 0, 0, false, 0},
    {"zero height", 1, 0, 0, 0, false, 0},
    {"negative width", -4, 1, 0, 0, false, 0},
    {"width beyond the limit", 65537, 1, 0, 0, false, 0},
    {"height beyond the limit", 1, 65537, 0, 0, false, 0},
    {"rows shorter than the pixels", 4, 3, 15, rawcompanion::kRGBA8, false, 0},
    {"negative row bytes", 4, 3, -16, rawcompanion::kRGBA8, false, 0},
    {"16-bit rows splitting a value", 3, 2, 7, rawcompanion::kGray16, false, 0},
    {"float rows splitting a value", 1, 1, 18, rawcompanion::kRGBA32F, false, 0},
    {"unknown format -1", 1, 1, 0, -1, false, 0},
    {"unknown format 24", 1, 1, 0, 24, false, 0},
    {"more than 1 GiB", 65536, 65536, 0, 0, false, 0},
    // 65536 x 8 x 65536 wraps to 0 in 32 bits.
    {"total that wraps in 32 bits", 65536, 65536, 0, rawcompanion::kRGBA16, false, 0},
    {"huge row bytes", 1, 2, INT32_MAX, 0, false, 0},
};

TEST_F(BitmapTest, ConstructionAcceptsOnlySaneRequests) {
  for (const Request& c : kRequests) {
    SCOPED_TRACE(c.what);
    // Through the declared constructor exactly as the library calls it.
    REALobject bitmap = host.New("RawBitmap");
    // The null argument is the memory block: without one, the bitmap allocates its own pixels.
    host.Call<void, REALobject, int32_t, int32_t, int32_t, int32_t>(
        bitmap, rawfx::kRawBitmapConstructor, nullptr, c.width, c.height, c.rowBytes, c.format);
    const auto& r = Record(bitmap);
    EXPECT_EQ(r.valid != 0, c.valid);
    if (c.valid) {
      EXPECT_EQ(r.rowBytes, c.expectedRowBytes);
      ASSERT_NE(r.pixels, nullptr);
      // Writes at rowBytes x height - 1, so a buffer that is too short can show up under a memory
      // checker.
      r.pixels[static_cast<size_t>(r.rowBytes) * r.height - 1] = 1;  // the last byte is ours
    } else {
      EXPECT_EQ(r.pixels, nullptr) << "a refused request allocates nothing";
    }
    host.Unlock(bitmap);
    // The same request through the helper, which must agree with the constructor in every case.
    REALobject helper = rawcompanion::NewRawBitmap(host, c.width, c.height, c.format, c.rowBytes);
    EXPECT_EQ(helper != nullptr, c.valid) << "NewRawBitmap gives nil for a refused request";
    host.Unlock(helper);
  }
}

TEST_F(BitmapTest, MemoryBlockPixelsAreUsedInPlaceAndHeld) {
  // Exactly the 24 bytes that 3 x 2 pixels of 4 bytes need.
  REALobject block = host.NewMemoryBlock(4 * 3 * 2);
  REALobject bitmap = rawcompanion::NewRawBitmapOver(host, block, 3, 2, rawcompanion::kRGBX8);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Record(bitmap).pixels, host.MemoryBlockData(block));
  EXPECT_EQ(host.RefCount(block), 2);
  host.Unlock(block);  // the bitmap's reference keeps the bytes alive
  // Index 23 is the last byte of the block, written after the test has given up its own reference.
  Record(bitmap).pixels[23] = 7;
  host.Unlock(bitmap);
}

TEST_F(BitmapTest, MemoryBlockTooSmallOrNotABlockIsRefused) {
  // 23 bytes, one short of 3 x 2 x 4. The second request has two rows of 12 bytes: its last pixel
  // ends at 12 + 8 = 20, which would fit, but the full 24 bytes are required.
  REALobject block = host.NewMemoryBlock(4 * 3 * 2 - 1);
  EXPECT_EQ(rawcompanion::NewRawBitmapOver(host, block, 3, 2, rawcompanion::kRGBA8), nullptr);
  // rowBytes x height, not just the bytes of the last row's pixels.
  EXPECT_EQ(rawcompanion::NewRawBitmapOver(host, block, 2, 2, rawcompanion::kRGBA8, 12), nullptr);
  EXPECT_EQ(host.RefCount(block), 1) << "a refused block is not held";
  // A colour object stands where a block is expected; it must be turned down by its type before
  // its contents are used as pixels.
  REALobject notABlock = rawcompanion::NewColor8(host, 1, 2, 3);
  EXPECT_EQ(rawcompanion::NewRawBitmapOver(host, notABlock, 1, 1, 0), nullptr);
  host.Unlock(notABlock);
  host.Unlock(block);
}

TEST_F(BitmapTest, ConstructingAgainReplacesTheStorage) {
  REALobject block = host.NewMemoryBlock(64);
  REALobject bitmap = rawcompanion::NewRawBitmapOver(host, block, 8, 8, rawcompanion::kGray8);
  ASSERT_NE(bitmap, nullptr);
  // Calls the constructor a second time on the same object, now without a block, so the bitmap
  // must drop its hold on the old one and allocate its own pixels.
  host.Call<void, REALobject, int32_t, int32_t, int32_t, int32_t>(
      bitmap, rawfx::kRawBitmapConstructor, nullptr, 2, 2, 0, rawcompanion::kRGB16);
  EXPECT_EQ(host.RefCount(block), 1) << "the first storage is given up";
  EXPECT_EQ(Record(bitmap).format, rawcompanion::kRGB16);
  EXPECT_NE(Record(bitmap).pixels, host.MemoryBlockData(block));
  // A width of 0 is refused, and the refusal must also clear the valid 2 x 2 image from the call
  // before, leaving no stale pixel pointer.
  host.Call<void, REALobject, int32_t, int32_t, int32_t, int32_t>(
      bitmap, rawfx::kRawBitmapConstructor, nullptr, 0, 2, 0, rawcompanion::kRGB16);
  EXPECT_EQ(Record(bitmap).valid, 0);
  EXPECT_EQ(Record(bitmap).pixels, nullptr);
  host.Unlock(bitmap);
  host.Unlock(block);
}

}  // namespace
}  // namespace companion_test
