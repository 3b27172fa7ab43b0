// Hand-made bitmap records over pixels the test owns, for the table builders, which read
// nothing but the record.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/records.h"

namespace lookup_test {

struct Layout {
  int32_t pixelBytes;
  int32_t channelCount;
  int32_t bitsPerChannel;
  uint8_t red, green, blue;
};
// Byte offsets as the companion lays them out.
constexpr Layout kRGBA8{4, 4, 8, 0, 1, 2};
constexpr Layout kBGR8{3, 3, 8, 2, 1, 0};
constexpr Layout kARGB8{4, 4, 8, 1, 2, 3};
constexpr Layout kGray8{1, 1, 8, 0, 0, 0};
constexpr Layout kAlphaGray8{2, 2, 8, 1, 1, 1};
constexpr Layout kRGBA16{8, 4, 16, 0, 2, 4};
constexpr Layout kBGR16{6, 3, 16, 4, 2, 0};
constexpr Layout kGray16{2, 1, 16, 0, 0, 0};
constexpr Layout kGrayAlpha16{4, 2, 16, 0, 0, 0};

class TestImage {
 public:
  // rowBytes 0: packed rows. The pixel store is zeroed.
  TestImage(int32_t width, int32_t height, const Layout& layout, int32_t rowBytes = 0)
      : layout_(layout) {
    const int32_t stride = rowBytes != 0 ? rowBytes : width * layout.pixelBytes;
    pixels_.assign(static_cast<size_t>(stride) * static_cast<size_t>(height) + 1, 0);
    record_.width = width;
    record_.height = height;
    record_.pixels = pixels_.data();
    record_.rowBytes = stride;
    record_.channelCount = layout.channelCount;
    record_.pixelBytes = layout.pixelBytes;
    record_.redIndex = layout.red;
    record_.greenIndex = layout.green;
    record_.blueIndex = layout.blue;
    record_.alphaIndex = 255;
    record_.valid = 1;
    record_.bitsPerChannel = static_cast<uint8_t>(layout.bitsPerChannel);
  }

  const rawfx::RawBitmapRecord& record() const { return record_; }
  rawfx::RawBitmapRecord& record() { return record_; }

  uint8_t* At(int32_t x, int32_t y, int32_t byteOffset) {
    return pixels_.data() + static_cast<size_t>(y) * record_.rowBytes +
           static_cast<size_t>(x) * layout_.pixelBytes + byteOffset;
  }
  // Writes the value of one channel (8 or 16 bits as the layout says) at a byte offset.
  void Set(int32_t x, int32_t y, int32_t byteOffset, uint32_t value) {
    if (layout_.bitsPerChannel == 8) {
      *At(x, y, byteOffset) = static_cast<uint8_t>(value);
    } else {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(At(x, y, byteOffset), &v, 2);
    }
  }
  // The same value in red, green and blue.
  void SetGrey(int32_t x, int32_t y, uint32_t value) {
    Set(x, y, layout_.red, value);
    Set(x, y, layout_.green, value);
    Set(x, y, layout_.blue, value);
  }
  std::vector<uint8_t>& bytes() { return pixels_; }

 private:
  Layout layout_;
  std::vector<uint8_t> pixels_;
  rawfx::RawBitmapRecord record_{};
};

}  // namespace lookup_test
