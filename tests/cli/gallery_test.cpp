// The gallery's drawing helpers: caption layout, the built-in font and the histograms.
#include "cli/gallery.h"

#include <gtest/gtest.h>

#include "cli/bitmap_font.h"

namespace {

using rawcli::ColorModel;
using rawcli::Image;

TEST(Gallery, CaptionsBreakAtBlanksAndAreCutToTheWidth) {
  const int width = 10 * rawcli::kGlyphAdvance;  // ten letters
  const struct {
    std::string text;
    size_t lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"short", 2, {"short"}},
      {"", 2, {}},
      {"exposure = 2, mask", 2, {"exposure =", "2, mask"}},
      {"one two three four five six", 2, {"one two", "three fo.."}},
      {"averyveryverylongword and more", 2, {"averyveryv", "erylongw.."}},
      {"one two three", 1, {"one two .."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> lines = rawcli::CaptionLines(c.text, width, c.lines);
    EXPECT_EQ(lines, c.expected);
    for (const std::string& line : lines) EXPECT_LE(rawcli::TextWidth(line), width);
  }
  EXPECT_EQ(rawcli::FitText("abcdefghijkl", width), "abcdefgh..");
}

TEST(Gallery, TextIsDrawnInItsColourAndClippedAtTheEdges) {
  for (const ColorModel model : {ColorModel::kRGB, ColorModel::kGrayAlpha}) {
    for (const int depth : {8, 16}) {
      Image image(20, 9, model, depth);
      // Half off every edge: nothing may be written outside the image.
      rawcli::DrawText(&image, -3, -4, "H", 0x102030);
      rawcli::DrawText(&image, 17, 5, "WW", 0x102030);
      rawcli::DrawText(&image, 6, 1, "I", 0x102030);
      const uint32_t scale = depth == 16 ? 257 : 1;
      // "I" has its top bar from column 1 to 3 of its cell.
      const bool gray = model == ColorModel::kGrayAlpha;
      EXPECT_EQ(image.Get(7, 1, 0), (gray ? 0x20u : 0x10u) * scale);
      if (gray) {
        EXPECT_EQ(image.Get(7, 1, 1), image.maxValue());
      } else {
        EXPECT_EQ(image.Get(8, 1, 2), 0x30u * scale);
      }
      EXPECT_EQ(image.Get(6, 1, 0), 0u);
    }
  }
}

TEST(Gallery, TheHistogramHasOneLinePerChannelScaledToTheHighestBin) {
  Image image(4, 1, ColorModel::kRGBA, 16);
  for (int32_t x = 0; x < 4; ++x) {
    image.Set(x, 0, 0, 65535);              // red: all four in the top bin
    image.Set(x, 0, 1, x < 2 ? 0 : 65535);  // green: two and two
    image.Set(x, 0, 2, 512 * x);            // blue: bins 0, 1, 2, 3
    image.Set(x, 0, 3, 65535);
  }
  const std::string svg = rawcli::HistogramSvg(image);
  size_t lines = 0;
  for (size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u);
  EXPECT_NE(svg.find("stroke=\"#ff5050\""), std::string::npos);
  EXPECT_NE(svg.find("stroke-dasharray"), std::string::npos);  // alpha
  EXPECT_NE(svg.find(" 127,1.0 "), std::string::npos);         // the highest bin at the top
  EXPECT_NE(svg.find("\"0,14.8 "),
            std::string::npos);  // green: half of it, on the square-root scale
  EXPECT_NE(rawcli::HistogramSvg(Image(2, 2, ColorModel::kGray, 8)).find("stroke=\"#eeeeee\""),
            std::string::npos);
}

}  // namespace
