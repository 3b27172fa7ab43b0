#include "cli/layouts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cli_test_support.h"
#include "support/plugin_fixture.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::Image;
using rawfx::REALobject;

class LayoutTest : public rawfx_test::PluginTest {
 protected:
  // The pixel's values in byte order, each of the bitmap's channel width.
  std::vector<uint32_t> FirstPixel(REALobject bitmap) {
    const auto& r = rawcompanion::RecordOf(host, bitmap);
    std::vector<uint32_t> values;
    // 1, 2 or 4 bytes. Widths other than 1 and 2 fall to the float branch, which reads 4 bytes, so
    // only formats of 8, 16 or 32 bits per channel fit here.
    const int bytes = r.bitsPerChannel / 8;
    for (int offset = 0; offset < r.pixelBytes; offset += bytes) {
      if (bytes == 1) {
        values.push_back(r.pixels[offset]);
      } else if (bytes == 2) {
        uint16_t v;
        // memcpy because the byte buffer promises no alignment for a channel; the value is read in
        // the machine's own byte order.
        std::memcpy(&v, r.pixels + offset, 2);
        values.push_back(v);
      } else {
        float f;
        std::memcpy(&f, r.pixels + offset, 4);
        // Adding 0.5 rounds to the nearest unit: 10 / 255 = 0.0392157 gives 39216.
        values.push_back(static_cast<uint32_t>(f * 1000000.0f + 0.5f));  // millionths
      }
    }
    return values;
  }
};

Image OnePixel(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  Image image(1, 1, ColorModel::kRGBA, depth);
  image.Set(0, 0, 0, r);
  image.Set(0, 0, 1, g);
  image.Set(0, 0, 2, b);
  image.Set(0, 0, 3, a);
  return image;
}

// Where each channel lands in the companion's layouts, written out by hand: the order of the
// bytes, grey as the luma (299 R + 587 G + 114 B) / 1000, premultiplied colour, depth scaling
// both ways, unused bytes zero.
TEST_F(LayoutTest, ChannelsLandAtTheLayoutsOwnPlaces) {
  const Image rgba8 = OnePixel(8, 10, 20, 30, 40);
  const Image rgba16 = OnePixel(16, 0x1011, 0x2022, 0x3033, 0x4044);
  const uint32_t luma8 = 18;       // (2990 + 11740 + 3420) / 1000
  const uint32_t luma16 = 0x1D29;  // (299 * 0x1011 + 587 * 0x2022 + 114 * 0x3033 + 500) / 1000
  using namespace rawcompanion;
  // Premultiplied colour is rounded to nearest: 10, 20 and 30 at alpha 40 give 400 / 255 = 1.57,
  // then 3.14 and 4.71, so 2, 3 and 5. Widening multiplies by 257, which takes 255 to exactly
  // 65535; narrowing takes 0x1011 = 4113 back to 16.
  const struct {
    const Image* image;
    int32_t format;
    std::vector<uint32_t> pixel;
  } cases[] = {
      {&rgba8, kRGBA8, {10, 20, 30, 40}},
      {&rgba8, kBGRA8, {30, 20, 10, 40}},
      {&rgba8, kARGB8, {40, 10, 20, 30}},
      {&rgba8, kABGR8, {40, 30, 20, 10}},
      {&rgba8, kRGB8, {10, 20, 30}},
      {&rgba8, kBGR8, {30, 20, 10}},
      {&rgba8, kRGBX8, {10, 20, 30, 0}},
      {&rgba8, kXRGB8, {0, 10, 20, 30}},
      {&rgba8, kGray8, {luma8}},
      {&rgba8, kGrayAlpha8, {luma8, 40}},
      {&rgba8, kAlphaGray8, {40, luma8}},
      {&rgba8, kPremultipliedARGB8, {40, 2, 3, 5}},
      {&rgba8, kRGBA16, {10 * 257, 20 * 257, 30 * 257, 40 * 257}},
      {&rgba8, kRGBA32F, {39216, 78431, 117647, 156863}},
      {&rgba16, kRGBA16, {0x1011, 0x2022, 0x3033, 0x4044}},
      {&rgba16, kBGRA16, {0x3033, 0x2022, 0x1011, 0x4044}},
      {&rgba16, kARGB16, {0x4044, 0x1011, 0x2022, 0x3033}},
      {&rgba16, kABGR16, {0x4044, 0x3033, 0x2022, 0x1011}},
      {&rgba16, kBGR16, {0x3033, 0x2022, 0x1011}},
      {&rgba16, kGray16, {luma16}},
      {&rgba16, kGrayAlpha16, {luma16, 0x4044}},
      {&rgba16, kRGBA8, {16, 32, 48, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rawcli::FormatName(c.format) + " from " + std::to_string(c.image->depth()) +
                 " bits");
    std::string error;
    REALobject bitmap = rawcli::ImageToBitmap(host, *c.image, c.format, &error);
    ASSERT_NE(bitmap, nullptr) << error;
    EXPECT_EQ(FirstPixel(bitmap), c.pixel);
    host.Unlock(bitmap);
  }
}

// Through every everyday layout and back, a PNG keeps its channels and depth; only colour
// squeezed through a grey layout loses anything (it comes back as its luma), and alpha that a
// layout drops comes back from the original.
TEST_F(LayoutTest, EveryLayoutRoundTripsToThePngsOwnShape) {
  const ColorModel models[] = {ColorModel::kGray, ColorModel::kGrayAlpha, ColorModel::kRGB,
                               ColorModel::kRGBA};
  const char* layouts[] = {"rgba", "bgra", "argb", "abgr", "rgb", "bgr", "gray", "gray-alpha"};
  for (ColorModel model : models) {
    for (int depth : {8, 16}) {
      const Image original = PatternImage(5, 3, model, depth);
      for (const char* name : layouts) {
        SCOPED_TRACE(std::string(rawcli::ModelName(model)) + " " + std::to_string(depth) +
                     " through " + name);
        const auto choice = rawcli::ParseLayout(name);
        ASSERT_TRUE(choice);
        const int32_t format = rawcli::ResolveLayout(*choice, model, depth);
        // The format must keep the image's depth, or 16-bit samples could not come back exactly.
        ASSERT_EQ(rawcompanion::FindFormat(format)->bitsPerChannel, depth);
        std::string error;
        REALobject bitmap = rawcli::ImageToBitmap(host, original, format, &error);
        ASSERT_NE(bitmap, nullptr) << error;
        Image back;
        ASSERT_TRUE(rawcli::BitmapToImage(host, bitmap, original, &back, &error)) << error;
        host.Unlock(bitmap);
        // The loops below read with the original's coordinates, so a differing shape has to stop
        // the test first.
        ASSERT_TRUE(back.SameShape(original));
        const bool grayLayout = std::string(name).starts_with("gray");
        if (!grayLayout || rawcli::IsGray(model)) {
          EXPECT_TRUE(back == original);
          continue;
        }
        for (int32_t y = 0; y < 3; ++y) {
          for (int32_t x = 0; x < 5; ++x) {
            // Adding 500 rounds to the nearest luma. With 16-bit samples the sum is at most 1000 *
            // 65535 + 500 = 65535500, which fits in 32 bits.
            const uint32_t luma = (299 * original.Get(x, y, 0) + 587 * original.Get(x, y, 1) +
                                   114 * original.Get(x, y, 2) + 500) /
                                  1000;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(back.Get(x, y, c), luma);
            // The gray layout has no place for alpha while gray-alpha carries it, yet both must
            // end with the original's value.
            if (model == ColorModel::kRGBA) {
              EXPECT_EQ(back.Get(x, y, 3), original.Get(x, y, 3));
            }
          }
        }
      }
    }
  }
}

// The native format adds no channel and drops none: 16-bit RGB maps to kRGB16 rather than to a
// layout with a spare alpha.
TEST_F(LayoutTest, TheNativeLayoutFollowsThePng) {
  using namespace rawcompanion;
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kGray, 8), kGray8);
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kGray, 16), kGray16);
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kGrayAlpha, 8), kGrayAlpha8);
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kGrayAlpha, 16), kGrayAlpha16);
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kRGB, 16), kRGB16);
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kRGBA, 8), kRGBA8);
  EXPECT_EQ(rawcli::NativeFormat(ColorModel::kRGBA, 16), kRGBA16);
}

// A bitmap the companion cannot make is explained: past its 1 GiB cap, which a 16-bit image
// within the pixel limit can reach, with the size it would need; else as memory running out.
TEST_F(LayoutTest, ABitmapTheCompanionCannotMakeIsExplained) {
  std::string error;
  // 16385 x 8192 RGBA16 is 1 GiB and 64 KiB; its pages are never touched.
  const Image large(16385, 8192, ColorModel::kRGBA, 16, Image::kUninitialized);
  EXPECT_EQ(rawcli::ImageToBitmap(host, large, rawcompanion::kRGBA16, &error), nullptr);
  EXPECT_EQ(error,
            "a 16385 x 8192 RGBA16 bitmap needs 1025 MiB; the companion's bitmaps hold at most "
            "1024 MiB (try an 8-bit --layout, or a smaller image)");
  host.RefuseAllocation(1);
  EXPECT_EQ(rawcli::ImageToBitmap(host, OnePixel(8, 1, 2, 3, 4), rawcompanion::kRGBA16, &error),
            nullptr);
  EXPECT_EQ(error, "a 1 x 1 RGBA16 bitmap could not be made: out of memory");
  host.RefuseAllocation(0);
}

}  // namespace
}  // namespace cli_test
