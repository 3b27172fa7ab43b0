#include <gtest/gtest.h>

#include <set>

#include "cli/png_io.h"
#include "cli/sample_generator.h"

namespace cli_test {
namespace {

// The shipped files are the generator's output: decoding them gives the very pixels the
// generator makes now. (Compressed bytes may differ between zlib versions; pixels may not.)
TEST(SampleGenerator, ReproducesTheShippedSamplesPixelForPixel) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const std::string path =
        std::string(RAWFX_SAMPLES_DIR) + "/sample-rgba" + std::to_string(depth) + ".png";
    rawcli::Image shipped;
    std::string error;
    ASSERT_TRUE(rawcli::ReadPng(path, &shipped, &error)) << error;
    const rawcli::Image made =
        rawcli::MakeSample(rawcli::kSampleWidth, rawcli::kSampleHeight, depth);
    ASSERT_TRUE(shipped.SameShape(made)) << rawcli::DescribeImage(shipped);
    EXPECT_TRUE(shipped == made);
  }
}

// What the effects need to show on the card: the full range in every colour channel, fine
// 16-bit steps (not just 8-bit values times 257), and alpha that is 0, partial and opaque.
TEST(SampleGenerator, CoversFullRangeFineStepsAndPartialAlpha) {
  const rawcli::Image card = rawcli::MakeSample(rawcli::kSampleWidth, rawcli::kSampleHeight, 16);
  uint32_t low[3] = {65535, 65535, 65535}, high[3] = {0, 0, 0};
  bool between257 = false;
  std::set<uint32_t> alphas;
  for (int32_t y = 0; y < card.height(); ++y) {
    for (int32_t x = 0; x < card.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = card.Get(x, y, c);
        low[c] = std::min(low[c], v);
        high[c] = std::max(high[c], v);
        between257 = between257 || v % 257 != 0;
      }
      alphas.insert(card.Get(x, y, 3));
    }
  }
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(low[c], 0u);
    EXPECT_EQ(high[c], 65535u);
  }
  EXPECT_TRUE(between257);
  EXPECT_TRUE(alphas.count(0) && alphas.count(65535));
  EXPECT_GT(alphas.size(), 100u);
}

}  // namespace
}  // namespace cli_test
