// The gallery's helpers: caption layout, the built-in font, the histograms and the quoting of
// the commands it prints.
#include "cli/gallery.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "cli/bitmap_font.h"
#include "cli/demo.h"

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

// The strips of an SVG from HistogramSvg, in order: each channel's name, the top of its strip
// and how far each of its 128 bins rises above the strip's floor.
struct Strip {
  std::string channel;
  double top = 0;
  std::vector<double> rises;
};

std::vector<Strip> StripsOf(const std::string& svg) {
  std::vector<Strip> strips;
  const std::string open = "<g class=\"channel\" data-channel=\"";
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    Strip strip;
    const size_t name = at + open.size();
    strip.channel = svg.substr(name, svg.find('"', name) - name);
    const size_t y = svg.find("<rect y=\"", at) + 9;
    strip.top = std::stod(svg.substr(y));
    const double bottom = strip.top + 48;
    // "0,FLOOR x0,y x1,y ..." : the first corner of each bin's step.
    size_t p = svg.find("points=\"", at) + 8;
    p = svg.find(' ', p) + 1;
    for (int b = 0; b < 128; ++b) {
      const size_t comma = svg.find(',', p);
      strip.rises.push_back(bottom - std::stod(svg.substr(comma + 1)));
      p = svg.find(' ', svg.find(' ', comma) + 1) + 1;  // past the bin's second corner
    }
    strips.push_back(strip);
  }
  return strips;
}

// Each channel in a strip of its own, so that none covers another, each on its own scale, so
// that alpha's or a mask's one huge bin flattens nothing else.
TEST(Gallery, TheHistogramDrawsEachChannelInAStripOfItsOwn) {
  Image image(4, 1, ColorModel::kRGBA, 16);
  for (int32_t x = 0; x < 4; ++x) {
    image.Set(x, 0, 0, 65535);               // red: all four in the top bin
    image.Set(x, 0, 1, x == 0 ? 0 : 65535);  // green: one and three
    image.Set(x, 0, 2, 512 * x);             // blue: bins 0, 1, 2, 3
    image.Set(x, 0, 3, 65535);
  }
  const std::vector<Strip> strips = StripsOf(rawcli::HistogramSvg(image));
  ASSERT_EQ(strips.size(), 4u);
  const char* const names[] = {"red", "green", "blue", "alpha"};
  for (size_t i = 0; i < strips.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(strips[i].channel, names[i]);
    if (i > 0) {
      EXPECT_GE(strips[i].top, strips[i - 1].top + 48);  // apart, in order
    }
  }
  EXPECT_DOUBLE_EQ(strips[0].rises[127], 46);
  EXPECT_DOUBLE_EQ(strips[0].rises[0], 0);
  // One of three on the square-root scale.
  EXPECT_NEAR(strips[1].rises[0], 46 / std::sqrt(3.0), 0.05);
  EXPECT_DOUBLE_EQ(strips[1].rises[127], 46);
  for (int b = 0; b < 4; ++b) EXPECT_DOUBLE_EQ(strips[2].rises[b], 46);
  EXPECT_DOUBLE_EQ(strips[2].rises[4], 0);

  // A mask: nearly all of it black, a little of it grey. The grey still shows.
  Image mask(100, 100, ColorModel::kGray, 8);
  for (int32_t x = 0; x < 10; ++x) mask.Set(x, 0, 0, 200);
  const std::vector<Strip> grey = StripsOf(rawcli::HistogramSvg(mask));
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey[0].channel, "grey");
  EXPECT_DOUBLE_EQ(grey[0].rises[0], 46);
  EXPECT_GE(grey[0].rises[100], 1);
  EXPECT_DOUBLE_EQ(grey[0].rises[99], 0);
}

// Every word comes back from a real bash exactly as it went in.
TEST(Gallery, ShellWordsReadBackUnchangedInBash) {
  const struct {
    std::string word;
    std::string shown;
  } cases[] = {
      {"original-8bit.png", "original-8bit.png"},
      {"25%", "25%"},
      {"#e6191e:0.15@288,200,42", "'#e6191e:0.15@288,200,42'"},
      {"#1e3cd2", "'#1e3cd2'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"two words", "'two words'"},
      {"$HOME", "'$HOME'"},
      {"*.png", "'*.png'"},
      {"~", "'~'"},
      {"a=b", "'a=b'"},
      {"x;y|z&(w)", "'x;y|z&(w)'"},
  };
  std::string script;
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(rawcli::ShellWord(c.word), c.shown);
    script += "printf '[%s]\\n' " + rawcli::ShellWord(c.word) + "\n";
    expected += "[" + c.word + "]\n";
  }
  const std::string command = "bash -c " + rawcli::ShellWord(script);
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string got;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) got.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(got, expected);
}

// Each printable character draws a shape of its own (lower case its capital's), so none falls
// back to the '?' that stands for a character the font lacks.
TEST(Gallery, TheFontDrawsEveryPrintableCharacter) {
  std::map<uint64_t, char> shapes;  // the cell's 35 pixels as bits, and who drew them first
  for (char c = ' '; c <= '~'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_TRUE(rawcli::HasGlyph(c));
    Image cell(rawcli::kGlyphWidth, rawcli::kGlyphHeight, ColorModel::kGray, 8);
    rawcli::DrawText(&cell, 0, 0, std::string(1, c), 0xFFFFFF);
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint64_t shape = 0;
    for (int32_t y = 0; y < cell.height(); ++y) {
      for (int32_t x = 0; x < cell.width(); ++x) shape = shape << 1 | (cell.Get(x, y, 0) != 0);
    }
    const auto [it, fresh] = shapes.emplace(shape, upper);
    EXPECT_TRUE(fresh || it->second == upper) << "draws as '" << it->second << "'";
  }
  EXPECT_FALSE(rawcli::HasGlyph('\xc3'));  // a byte of UTF-8 "é"
}

// Every line the demo's contact sheet draws, from the code that makes them.
TEST(Gallery, EveryContactSheetCaptionIsInTheFont) {
  size_t lines = 0;
  for (const char* origin :
       {"the shipped sample", "the sample generator (the shipped sample-rgba16.png was not found)",
        "'my photo [2024] #3.tif'"}) {
    for (const auto& caption : rawcli::ContactSheetCaptions(origin)) {
      for (const std::string& line : caption) {
        ++lines;
        for (char c : line) EXPECT_TRUE(rawcli::HasGlyph(c)) << "'" << c << "' in: " << line;
      }
    }
  }
  EXPECT_GT(lines, 50u);
}

}  // namespace
