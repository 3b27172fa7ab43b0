// Test images over the tests' own pixel buffers, each with the record the companion would give
// it, and a mask reader over the tests' own values: for hand-made jobs that run the row workers
// as the engine would, and for code that reads nothing but the record. No host, no companion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/filter_job.h"
#include "framework/records.h"

namespace rawfx_test {

// A record's pixel layout by byte offsets, as the companion lays its formats out. The offsets
// need not fall on value boundaries, and the pixel may hold bytes of no channel.
struct ByteLayout {
  int32_t pixelBytes;
  int32_t channelCount;
  int32_t bitsPerChannel;
  uint8_t red, green, blue;
};
constexpr ByteLayout kRGBA8{4, 4, 8, 0, 1, 2};
constexpr ByteLayout kBGR8{3, 3, 8, 2, 1, 0};
constexpr ByteLayout kARGB8{4, 4, 8, 1, 2, 3};
constexpr ByteLayout kGray8{1, 1, 8, 0, 0, 0};
constexpr ByteLayout kAlphaGray8{2, 2, 8, 1, 1, 1};
constexpr ByteLayout kRGBA16{8, 4, 16, 0, 2, 4};
constexpr ByteLayout kBGR16{6, 3, 16, 4, 2, 0};
constexpr ByteLayout kGray16{2, 1, 16, 0, 0, 0};
constexpr ByteLayout kGrayAlpha16{4, 2, 16, 0, 0, 0};

constexpr uint8_t kNoChannel = 255;  // an index past every pixel

// Pixels in a buffer of exactly the bytes the image needs (so AddressSanitizer sees every
// access past its end), starting `lead` bytes into it (odd leads misalign 16-bit rows).
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t valueBytes = 1;
  int32_t rowBytes = 0;
  int32_t lead = 0;
  std::vector<uint8_t> bytes;

  Image() = default;
  // `channels` values of `valueBytes` each per pixel; the record has red, green and blue on
  // the first three (a grey one on the first, below three channels) and no alpha.
  Image(int32_t w, int32_t h, int32_t c, int32_t vb, int32_t padding = 0, int32_t leadBytes = 0)
      : width(w),
        height(h),
        channels(c),
        valueBytes(vb),
        rowBytes(w * c * vb + padding),
        lead(leadBytes) {
    // The last row ends with its last pixel: nothing after it is readable.
    const size_t size = static_cast<size_t>(lead) +
                        (h > 0 ? static_cast<size_t>(h - 1) * rowBytes + size_t(w) * c * vb : 0);
    bytes.assign(size, 0);
    record_.width = w;
    record_.height = h;
    record_.pixels = Pixels();
    record_.rowBytes = rowBytes;
    record_.channelCount = c;
    record_.pixelBytes = PixelBytes();
    const bool colour = c >= 3;
    record_.redIndex = 0;
    record_.greenIndex = static_cast<uint8_t>(colour ? vb : 0);
    record_.blueIndex = static_cast<uint8_t>(colour ? 2 * vb : 0);
    record_.alphaIndex = kNoChannel;
    record_.bitsPerChannel = static_cast<uint8_t>(8 * vb);
    record_.valid = 1;
  }
  // A record of the layout's own: values of 8 bits, or of 16 (also for wider channels, which
  // the library reads as 16-bit values). rowBytes 0: packed rows.
  Image(int32_t w, int32_t h, const ByteLayout& layout, int32_t rowBytesOrPacked = 0)
      : Image(w, h, layout.pixelBytes / ValueBytesOf(layout), ValueBytesOf(layout),
              rowBytesOrPacked != 0 ? rowBytesOrPacked - w * layout.pixelBytes : 0) {
    record_.channelCount = layout.channelCount;
    record_.redIndex = layout.red;
    record_.greenIndex = layout.green;
    record_.blueIndex = layout.blue;
    record_.bitsPerChannel = static_cast<uint8_t>(layout.bitsPerChannel);
  }
  // A copy's record describes the copy's pixels.
  Image(const Image& other)
      : width(other.width),
        height(other.height),
        channels(other.channels),
        valueBytes(other.valueBytes),
        rowBytes(other.rowBytes),
        lead(other.lead),
        bytes(other.bytes),
        record_(other.record_) {
    if (other.record_.pixels == other.Pixels()) record_.pixels = Pixels();
  }
  Image& operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
  }
  Image(Image&&) noexcept = default;  // the buffer moves with its address
  Image& operator=(Image&&) noexcept = default;
  ~Image() = default;

  // The companion's description of these pixels; a test may change it before a run.
  const rawfx::RawBitmapRecord& record() const { return record_; }
  rawfx::RawBitmapRecord& record() { return record_; }

  int32_t PixelBytes() const { return channels * valueBytes; }
  const uint8_t* Pixels() const { return bytes.data() + lead; }
  uint8_t* Pixels() { return bytes.data() + lead; }
  uint8_t* At(int32_t x, int32_t y, int32_t k) {
    return Pixels() + static_cast<intptr_t>(y) * rowBytes + (x * channels + k) * valueBytes;
  }
  uint32_t Get(int32_t x, int32_t y, int32_t k) {
    if (valueBytes == 1) return *At(x, y, k);
    uint16_t v;
    std::memcpy(&v, At(x, y, k), 2);
    return v;
  }
  void Set(int32_t x, int32_t y, int32_t k, uint32_t value) {
    if (valueBytes == 1) {
      *At(x, y, k) = static_cast<uint8_t>(value);
    } else {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(At(x, y, k), &v, 2);
    }
  }
  uint32_t MaxValue() const { return valueBytes == 1 ? 255u : 65535u; }

  // One value at a byte offset within the pixel, which need not be a multiple of the value
  // size: ByteLayout images.
  void SetAt(int32_t x, int32_t y, int32_t byteOffset, uint32_t value) {
    uint8_t* at = Pixels() + static_cast<intptr_t>(y) * rowBytes +
                  static_cast<intptr_t>(x) * PixelBytes() + byteOffset;
    if (valueBytes == 1) {
      *at = static_cast<uint8_t>(value);
    } else {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(at, &v, 2);
    }
  }
  // The same value in the record's red, green and blue.
  void SetGrey(int32_t x, int32_t y, uint32_t value) {
    SetAt(x, y, record_.redIndex, value);
    SetAt(x, y, record_.greenIndex, value);
    SetAt(x, y, record_.blueIndex, value);
  }

 private:
  static int32_t ValueBytesOf(const ByteLayout& layout) {
    return layout.bitsPerChannel == 8 ? 1 : 2;
  }

  rawfx::RawBitmapRecord record_{};
};

inline void FillRandom(Image& image, std::mt19937& rng) {
  // Few distinct values make ties common, and ties are where selection networks go wrong.
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<uint32_t> any(0, image.MaxValue());
  const uint32_t few[] = {0, image.MaxValue(), image.MaxValue() / 2, image.MaxValue() / 2 + 1};
  const bool tied = pick(rng) == 0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      for (int32_t k = 0; k < image.channels; ++k)
        image.Set(x, y, k, tied ? few[pick(rng)] : any(rng));
}

// A mask reader over the tests' own values, one per pixel, that can log its calls: `log` gets
// every row and value call ("row y", "mask x"), `rowLog` the row calls by the depth's slot
// ("row8 y", "row16 y").
struct FakeMask {
  rawfx::MaskReader reader;  // first: the workers see only this
  int32_t width = 0;
  std::vector<uint8_t> values8;
  std::vector<uint16_t> values16;
  std::vector<std::string>* log = nullptr;
  std::vector<std::string>* rowLog = nullptr;

  FakeMask(int32_t w, int32_t h)
      : reader{&kTable}, width(w), values8(size_t(w) * h), values16(size_t(w) * h) {}
  void Fill(uint32_t value) {
    std::fill(values8.begin(), values8.end(), static_cast<uint8_t>(value));
    std::fill(values16.begin(), values16.end(), static_cast<uint16_t>(value));
  }
  void FillRandom(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<uint32_t> any(0, 65535);
    for (size_t i = 0; i < values8.size(); ++i) {
      const int k = kind(rng);  // 0 and the largest value are the cases with their own rules
      const uint32_t v = k == 0 ? 0 : k == 1 ? 65535 : any(rng);
      values16[i] = static_cast<uint16_t>(v);
      values8[i] = static_cast<uint8_t>(k == 1 ? 255 : v >> 8);
    }
  }

  static FakeMask& Of(rawfx::MaskReader* r) { return *reinterpret_cast<FakeMask*>(r); }
  static rawfx::MaskRowHandle Row(rawfx::MaskReader* r, int32_t y, const char* slot) {
    FakeMask& m = Of(r);
    if (m.log) m.log->push_back("row " + std::to_string(y));
    if (m.rowLog) m.rowLog->push_back(slot + std::to_string(y));
    return reinterpret_cast<rawfx::MaskRowHandle>(static_cast<intptr_t>(y) * m.width);
  }
  static rawfx::MaskRowHandle Row8(rawfx::MaskReader* r, int32_t y) { return Row(r, y, "row8 "); }
  static rawfx::MaskRowHandle Row16(rawfx::MaskReader* r, int32_t y) { return Row(r, y, "row16 "); }
  static uint8_t Value8(rawfx::MaskReader* r, rawfx::MaskRowHandle row, int32_t x) {
    FakeMask& m = Of(r);
    if (m.log) m.log->push_back("mask " + std::to_string(x));
    return m.values8.at(reinterpret_cast<intptr_t>(row) + x);
  }
  static uint16_t Value16(rawfx::MaskReader* r, rawfx::MaskRowHandle row, int32_t x) {
    FakeMask& m = Of(r);
    if (m.log) m.log->push_back("mask " + std::to_string(x));
    return m.values16.at(reinterpret_cast<intptr_t>(row) + x);
  }
  static constexpr rawfx::MaskReaderTable kTable = {nullptr, &Row8,  &Value8,
                                                    nullptr, &Row16, &Value16};
};

}  // namespace rawfx_test
