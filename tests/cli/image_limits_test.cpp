// The size limit every reader applies to a file's header, and the --max-pixels values that set it.
#include "cli/image_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace cli_test {
namespace {

TEST(ImageLimits, MaxPixelsTakesWholeNumbersWithThousandsMillionsOrBillions) {
  const struct {
    const char* text;
    uint64_t pixels;  // 0: refused
  } cases[] = {
      {"1", 1},
      {"12", 12},
      {"300M", 300000000},
      {"300m", 300000000},
      {"5k", 5000},
      {"1G", 1000000000},
      {"1073741824", uint64_t{1} << 30},  // 32768 x 32768
      {"1073741825", 0},
      {"2G", 0},
      {"0", 0},
      {"0M", 0},
      {"-5", 0},
      {"", 0},
      {"M", 0},
      {"1.5M", 0},
      {"10x", 0},
      {"10MB", 0},
      {" 10", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<uint64_t> pixels = rawcli::ParseMaxPixels(c.text, &error);
    if (c.pixels == 0) {
      EXPECT_FALSE(pixels.has_value());
      EXPECT_EQ(error,
                "--max-pixels expects a number of pixels from 1 to 1073741824 (32768 x "
                "32768), written out or with K, M or G for thousands, millions or "
                "billions (like 300M), not '" +
                    std::string(c.text) + "'");
    } else {
      EXPECT_EQ(pixels, c.pixels);
    }
  }
}

// The default admits a 100-megapixel camera's frame and refuses what only a damaged or hostile
// header declares; a refusal for the count names the option that changes it, one for the side
// (which no option changes) does not.
TEST(ImageLimits, TheDefaultAdmitsCameraFramesAndTheReasonNamesTheOption) {
  ASSERT_EQ(rawcli::MaxImagePixels(), rawcli::kDefaultMaxImagePixels);
  EXPECT_FALSE(rawcli::TooLargeForUs(11648, 8736));
  EXPECT_FALSE(rawcli::TooLargeForUs(16384, 16384));
  EXPECT_FALSE(rawcli::TooLargeForUs(32768, 8192));
  EXPECT_TRUE(rawcli::TooLargeForUs(16384, 16385));
  EXPECT_TRUE(rawcli::TooLargeForUs(32769, 1));
  EXPECT_TRUE(rawcli::TooLargeForUs(uint64_t{1} << 32, uint64_t{1} << 32));  // no wrap-around
  EXPECT_EQ(rawcli::TooLargeReason(30000, 30000),
            "the image is 30000 x 30000 pixels, 900 million in all; rawfx accepts at most 268.4 "
            "million pixels (--max-pixels N sets another limit)");
  EXPECT_EQ(rawcli::TooLargeReason(40000, 2),
            "the image is 40000 x 2 pixels; rawfx accepts at most 32768 pixels a side");

  rawcli::SetMaxImagePixels(12);
  EXPECT_FALSE(rawcli::TooLargeForUs(4, 3));
  EXPECT_TRUE(rawcli::TooLargeForUs(13, 1));
  EXPECT_EQ(rawcli::TooLargeReason(5, 3),
            "the image is 5 x 3 pixels, 15 in all; rawfx accepts at most 12 pixels (--max-pixels N "
            "sets another limit)");
  rawcli::SetMaxImagePixels(rawcli::kDefaultMaxImagePixels);
}

}  // namespace
}  // namespace cli_test
