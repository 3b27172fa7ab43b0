// Test images over the tests' own pixel buffers, and a mask reader over the tests' own values,
// for hand-made jobs that run the row workers as the engine would: no host, no companion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/filter_job.h"

namespace rawfx_test {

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
  }
  int32_t PixelBytes() const { return channels * valueBytes; }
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

// A mask reader over the tests' own values, one per pixel, that can log its calls.
struct FakeMask {
  rawfx::MaskReader reader;  // first: the workers see only this
  int32_t width = 0;
  std::vector<uint8_t> values8;
  std::vector<uint16_t> values16;
  std::vector<std::string>* log = nullptr;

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
  static rawfx::MaskRowHandle Row(rawfx::MaskReader* r, int32_t y) {
    FakeMask& m = Of(r);
    if (m.log) m.log->push_back("row " + std::to_string(y));
    return reinterpret_cast<rawfx::MaskRowHandle>(static_cast<intptr_t>(y) * m.width);
  }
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
  static constexpr rawfx::MaskReaderTable kTable = {nullptr, &Row, &Value8,
                                                    nullptr, &Row, &Value16};
};

}  // namespace rawfx_test
