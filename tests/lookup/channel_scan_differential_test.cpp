// The fast range and histogram scans against the plain reference scans, on random images of
// every layout the companion makes and a few it does not: the results must be identical.
#include <gtest/gtest.h>

#include <random>

#include "effects/lookup/channel_scan.h"
#include "test_image.h"

namespace {

using namespace rawfx;
using lookup_test::Layout;
using lookup_test::TestImage;

const Layout kLayouts[] = {
    lookup_test::kRGBA8,      lookup_test::kBGR8,  lookup_test::kARGB8,  lookup_test::kGray8,
    lookup_test::kAlphaGray8, {2, 2, 8, 0, 0, 0},  // grey with alpha after it
    {4, 4, 8, 1, 2, 3},                            // XRGB
    {5, 3, 8, 4, 1, 0},                            // a pixel size without lanes
    lookup_test::kRGBA16,     lookup_test::kBGR16, lookup_test::kGray16, lookup_test::kGrayAlpha16,
    {8, 4, 16, 6, 4, 2},   // ABGR16
    {6, 3, 16, 1, 3, 0},   // odd offsets: 16-bit reads across samples
    {10, 5, 16, 0, 2, 4},  // a pixel size without lanes
    {16, 4, 32, 0, 4, 8},  // 32-bit channels read as 16-bit values
};

// Random values, each channel confined to a random sub-range so that minima and maxima are
// not simply 0 and full scale, with long runs of equal values now and then.
void Fill(TestImage& image, std::mt19937& rng) {
  for (uint8_t& b : image.bytes()) b = static_cast<uint8_t>(rng());
  const auto& r = image.record();
  const uint32_t full = r.bitsPerChannel == 8 ? 255 : 65535;
  std::uniform_int_distribution<uint32_t> any(0, full);
  const uint8_t offsets[3] = {r.redIndex, r.greenIndex, r.blueIndex};
  for (int c = 0; c < 3; ++c) {
    uint32_t a = any(rng), b = any(rng);
    if (a > b) std::swap(a, b);
    std::uniform_int_distribution<uint32_t> value(a, b);
    uint32_t run = value(rng);
    for (int32_t y = 0; y < r.height; ++y) {
      for (int32_t x = 0; x < r.width; ++x) {
        if (rng() % 4 != 0) run = value(rng);
        if (offsets[c] + (r.bitsPerChannel == 8 ? 1 : 2) <= r.pixelBytes) {
          image.Set(x, y, offsets[c], run);
        }
      }
    }
  }
}

bool SameRanges(const ChannelRange (&a)[3], const ChannelRange (&b)[3], int count) {
  for (int c = 0; c < count; ++c) {
    if (a[c].low != b[c].low || a[c].high != b[c].high) return false;
  }
  return true;
}

TEST(ChannelScanDifferential, FastScansEqualTheReferenceScans) {
  std::mt19937 rng(20240611);
  int fastRanges = 0;
  for (const Layout& layout : kLayouts) {
    for (int trial = 0; trial < 40; ++trial) {
      const int32_t width = static_cast<int32_t>(rng() % 150);
      const int32_t height = static_cast<int32_t>(rng() % 9);
      const int32_t padding = static_cast<int32_t>(rng() % 3) * 2;
      TestImage image(width, height, layout,
                      width == 0 ? padding : width * layout.pixelBytes + padding);
      Fill(image, rng);
      const RawBitmapRecord& source = image.record();
      SCOPED_TRACE(testing::Message()
                   << "pixelBytes " << layout.pixelBytes << " bits " << layout.bitsPerChannel << " "
                   << width << "x" << height << " padding " << padding);
      const ScanChannels channels = ColourChannelsOf(source);
      ChannelRange reference[3], fast[3], chosen[3];
      if (layout.bitsPerChannel == 8) {
        ChannelRangesReference8(source, channels, reference);
        ChannelRangesFast8(source, channels, fast);
        ChannelRanges8(source, channels, chosen);
        fastRanges += FastRangeScanApplies8(source, channels);
      } else {
        ChannelRangesReference16(source, channels, reference);
        ChannelRangesFast16(source, channels, fast);
        ChannelRanges16(source, channels, chosen);
        fastRanges += FastRangeScanApplies16(source, channels);
      }
      EXPECT_TRUE(SameRanges(reference, fast, channels.count));
      EXPECT_TRUE(SameRanges(reference, chosen, channels.count));

      Histograms expected, counted;
      ChannelHistogramsReference(source, channels, expected);
      ChannelHistogramsFast(source, channels, counted);
      for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
          ASSERT_EQ(expected[c][v], counted[c][v]) << "channel " << c << " bin " << v;
        }
      }
    }
  }
  EXPECT_GT(fastRanges, 300) << "the lane scans must have served most layouts";
}

TEST(ChannelScanDifferential, FastRangesNeedChannelsInsideAPixelOfALaneSize) {
  struct Case {
    Layout layout;
    bool applies;
  };
  const Case kCases[] = {
      {lookup_test::kRGBA8, true},       {lookup_test::kBGR8, true},
      {lookup_test::kGray8, true},       {{5, 3, 8, 4, 1, 0}, false},
      {{4, 4, 8, 0, 1, 4}, false},       {lookup_test::kRGBA16, true},
      {lookup_test::kBGR16, true},       {{6, 3, 16, 1, 3, 0}, false},
      {{8, 4, 16, 0, 2, 7}, false},      {{10, 5, 16, 0, 2, 4}, false},
      {lookup_test::kGrayAlpha16, true},
  };
  for (const auto& c : kCases) {
    TestImage image(1, 1, c.layout);
    const ScanChannels channels = ColourChannelsOf(image.record());
    const bool applies = c.layout.bitsPerChannel == 8
                             ? FastRangeScanApplies8(image.record(), channels)
                             : FastRangeScanApplies16(image.record(), channels);
    EXPECT_EQ(applies, c.applies) << "pixelBytes " << c.layout.pixelBytes << " offsets "
                                  << int(c.layout.red) << int(c.layout.green) << int(c.layout.blue);
  }
}

}  // namespace
