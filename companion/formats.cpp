/*
 * Answers what a pixel format number means: channel count, sample size, pixel size and the byte
 * offset of each channel. Row order is proved at compile time, so a lookup is a range check
 * followed by plain indexing, with no search. Callers receive pointers into static constant data,
 * which they must not free.
 */
#include <iterator>

#include "companion/companion.h"

namespace rawcompanion {
namespace {

// The table in companion.h, row for row. Grey layouts repeat the grey offset in green and
// blue so that a reader asking for any colour channel finds the grey value.
constexpr FormatInfo kFormats[] = {
    {kGray8, "Gray8", 1, 8, 1, 0, 0, 0, kNoChannel, false},
    {kGray16, "Gray16", 1, 16, 2, 0, 0, 0, kNoChannel, false},
    {kGrayAlpha8, "GrayAlpha8", 2, 8, 2, 0, 0, 0, 1, true},
    {kRGB8, "RGB8", 3, 8, 3, 0, 1, 2, kNoChannel, false},
    {kBGR8, "BGR8", 3, 8, 3, 2, 1, 0, kNoChannel, false},
    {kRGBA8, "RGBA8", 4, 8, 4, 0, 1, 2, 3, true},
    {kBGRA8, "BGRA8", 4, 8, 4, 2, 1, 0, 3, true},
    {kARGB8, "ARGB8", 4, 8, 4, 1, 2, 3, 0, true},
    {kABGR8, "ABGR8", 4, 8, 4, 3, 2, 1, 0, true},
    {kRGB16, "RGB16", 3, 16, 6, 0, 2, 4, kNoChannel, false},
    {kBGR16, "BGR16", 3, 16, 6, 4, 2, 0, kNoChannel, false},
    {kRGBA16, "RGBA16", 4, 16, 8, 0, 2, 4, 6, true},
    {kBGRA16, "BGRA16", 4, 16, 8, 4, 2, 0, 6, true},
    {kPremultipliedRGBA8, "PremultipliedRGBA8", 4, 8, 4, 0, 1, 2, 3, true},
    {kPremultipliedBGRA8, "PremultipliedBGRA8", 4, 8, 4, 2, 1, 0, 3, true},
    {kPremultipliedARGB8, "PremultipliedARGB8", 4, 8, 4, 1, 2, 3, 0, true},
    {kPremultipliedRGBA16, "PremultipliedRGBA16", 4, 16, 8, 0, 2, 4, 6, true},
    {kARGB16, "ARGB16", 4, 16, 8, 2, 4, 6, 0, true},
    {kABGR16, "ABGR16", 4, 16, 8, 6, 4, 2, 0, true},
    {kRGBX8, "RGBX8", 4, 8, 4, 0, 1, 2, kNoChannel, false},
    {kXRGB8, "XRGB8", 4, 8, 4, 1, 2, 3, kNoChannel, false},
    {kRGBA32F, "RGBA32F", 4, 32, 16, 0, 4, 8, 12, true},
    {kGrayAlpha16, "GrayAlpha16", 2, 16, 4, 0, 0, 0, 2, true},
    {kAlphaGray8, "AlphaGray8", 2, 8, 2, 1, 1, 1, 0, true},
};

constexpr bool TableIsIndexedByFormat() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (kFormats[i].format != static_cast<int32_t>(i)) return false;
    // Pixels carry no padding beyond their channels. RGB16 gives 6 * 8 = 48 = 3 * 16, and RGBX8
    // passes because the byte no colour claims still counts as a channel: 4 * 8 = 4 * 8.
    if (kFormats[i].pixelBytes * 8 != kFormats[i].channelCount * kFormats[i].bitsPerChannel) {
      return false;
    }
  }
  return true;
}
static_assert(TableIsIndexedByFormat(), "row i of the format table describes format i");

}  // namespace

const FormatInfo* FindFormat(int32_t format) {
  // With 24 rows the last number accepted is 23; -1 and 24 both give null, so callers have to test
  // the result before reading it.
  if (format < 0 || format >= static_cast<int32_t>(std::size(kFormats))) return nullptr;
  return &kFormats[format];
}

const FormatInfo* FormatTable(int32_t* count) {
  // The count is optional: a caller that passes null just gets the first row.
  if (count != nullptr) *count = static_cast<int32_t>(std::size(kFormats));
  return kFormats;
}

}  // namespace rawcompanion
