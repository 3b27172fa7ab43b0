// Hand-made rank-order jobs over the tests' own pixel buffers, run through the workers as
// the engine would: no host, no companion.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/rank_order/rank_order_job.h"
#include "effects/rank_order/rank_order_rows.h"
#include "framework/filter_job.h"
#include "framework/records.h"

namespace rank_order_test {

using rawfx::FilterJob;
using rawfx::RankOrderJob;
using rawfx::RawBitmapRecord;
using rawfx::RowRange;

constexpr uint8_t kNoAlpha = 255;  // an alphaIndex past every pixel: no kept channel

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

// A job whose header is filled as the engine fills it, and whose payload comes from the
// effect's own preparation. `alphaChannel` is the kept channel's index (kNoAlpha: none).
struct Job {
  RawBitmapRecord srcRecord{};
  RawBitmapRecord dstRecord{};
  RankOrderJob job{};

  Job(Image& src, Image& dst, int32_t rankOrderType, uint8_t alphaChannel,
      FakeMask* mask = nullptr) {
    for (auto* r : {&srcRecord, &dstRecord}) {
      Image& image = r == &srcRecord ? src : dst;
      r->width = image.width;
      r->height = image.height;
      r->pixels = image.Pixels();
      r->rowBytes = image.rowBytes;
      r->channelCount = image.channels;
      r->pixelBytes = image.PixelBytes();
      r->alphaIndex = alphaChannel == kNoAlpha
                          ? kNoAlpha
                          : static_cast<uint8_t>(alphaChannel * image.valueBytes);
      r->hasAlpha = alphaChannel != kNoAlpha;
      r->bitsPerChannel = static_cast<uint8_t>(8 * image.valueBytes);
      r->valid = 1;
    }
    rawfx::PrepareRankOrderJob(job, srcRecord, rankOrderType);
    FilterJob& h = job.header;
    h.width = src.width;
    h.height = src.height;
    h.srcPixels = src.Pixels();
    h.dstPixels = dst.Pixels();
    h.srcRowBytes = src.rowBytes;
    h.dstRowBytes = dst.rowBytes;
    h.srcPixelBytes = src.PixelBytes();
    h.dstPixelBytes = dst.PixelBytes();
    h.srcBitmap = &srcRecord;
    h.dstBitmap = &dstRecord;
    h.maskReader = mask != nullptr ? &mask->reader : nullptr;
  }
  Job(const Job&) = delete;

  // All rows in one range, as one worker call.
  template <class Worker>
  void Run(Worker worker) {
    RowRange range{0, job.header.height, 0, &job.header};
    EXPECT_EQ(worker(&range), 0);
    EXPECT_EQ(range.finished, 1);
    EXPECT_EQ(job.header.rowsDone, job.header.height);
  }
};

// The expected value of channel k at (x, y), computed directly from the rules: the window
// that exists around the pixel, the kept channel from its top-left pixel, and for the rank
// types half the window's count rounded up (kept inside the window) as sorted position.
inline uint32_t ExpectedValue(Image& src, int32_t x, int32_t y, int32_t k, int32_t type,
                              int32_t keep) {
  const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, src.width - 1);
  const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, src.height - 1);
  if (k == keep) return src.Get(x0, y0, k);
  std::vector<uint32_t> values;
  for (int32_t wy = y0; wy <= y1; ++wy)
    for (int32_t wx = x0; wx <= x1; ++wx) values.push_back(src.Get(wx, wy, k));
  std::sort(values.begin(), values.end());
  const int32_t n = static_cast<int32_t>(values.size());
  if (type == rawfx::kRankOrderMin) return values.front();
  if (type == rawfx::kRankOrderMax) return values.back();
  return values[std::min((n + 1) / 2, n - 1)];
}

// Which worker the engine would be given for the run.
inline rawfx::RowWorker WorkerFor(const Image& image, bool masked) {
  if (!masked) return &rawfx::RankOrderRows;
  return image.valueBytes == 1 ? &rawfx::RankOrderRowsMasked8 : &rawfx::RankOrderRowsMasked16;
}

}  // namespace rank_order_test
