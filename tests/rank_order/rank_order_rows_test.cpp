// The row workers on hand-made jobs: windows and positions on small images checked pixel by
// pixel, the kernel calls of the contract with foreign kernels, the mask blend, and the images
// that fit none of the 3x3, 2x3, 3x2 and 2x2 windows (a single row or column, more than 8
// channels).
#include "effects/rank_order/rank_order_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/rank_order/window_kernels.h"
#include "rank_order_test_support.h"

namespace rank_order_test {
namespace {

using rawfx::kRankOrderMax;
using rawfx::kRankOrderMedian;
using rawfx::kRankOrderMin;

// A 3x3 RGBA image: red from the table, green and blue constant, alpha 100 + 10y + x.
Image ThreeByThree() {
  const uint32_t red[3][3] = {{10, 80, 30}, {70, 50, 20}, {90, 40, 60}};
  Image image(3, 3, 4, 1, 5);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      image.Set(x, y, 0, red[y][x]);
      image.Set(x, y, 1, 7);
      image.Set(x, y, 2, 9);
      image.Set(x, y, 3, 100 + 10 * y + x);
    }
  }
  return image;
}

// Alpha of every output pixel: the window's top-left source pixel, one column to the left
// and one row up of the pixel's own (none at column 0 and row 0).
uint32_t TopLeftAlpha(int32_t x, int32_t y) {
  return 100 + 10 * std::max(y - 1, 0) + std::max(x - 1, 0);
}

TEST(RankOrderRows, ThreeByThreeEveryPixel) {
  struct Case {
    int32_t type;
    uint32_t red[3][3];
  };
  const Case cases[] = {
      // Corners: index 2 of their 2x2; edge middles: index 3 of 6; centre: index 5 of 9.
      {kRankOrderMedian, {{70, 50, 50}, {70, 60, 50}, {70, 60, 50}}},
      {kRankOrderMin, {{10, 10, 20}, {10, 10, 20}, {40, 20, 20}}},
      {kRankOrderMax, {{80, 80, 80}, {90, 90, 80}, {90, 90, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Image src = ThreeByThree();
    Image dst(3, 3, 4, 1, 2);
    Job job(src, dst, c.type, 3);
    job.Run(&rawfx::RankOrderRows);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y);
        EXPECT_EQ(dst.Get(x, y, 0), c.red[y][x]);
        EXPECT_EQ(dst.Get(x, y, 1), 7u);
        EXPECT_EQ(dst.Get(x, y, 2), 9u);
        EXPECT_EQ(dst.Get(x, y, 3), TopLeftAlpha(x, y));
      }
    }
  }
}

// 16-bit RGBA, values on both sides of 32768 so that a signed order would be seen.
TEST(RankOrderRows, FourByThreeMedian16) {
  const uint32_t red[3][4] = {{5, 1, 9, 3}, {7, 2, 8, 6}, {4, 0, 11, 10}};
  const uint32_t expected[3][4] = {{5, 7, 6, 8}, {4, 7, 8, 9}, {4, 7, 8, 10}};
  Image src(4, 3, 4, 2, 6);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      src.Set(x, y, 0, 30000 + 3000 * red[y][x]);
      src.Set(x, y, 1, 65535);
      src.Set(x, y, 2, 0);
      src.Set(x, y, 3, 100 + 10 * y + x);
    }
  }
  Image dst(4, 3, 4, 2);
  Job job(src, dst, kRankOrderMedian, 3);
  job.Run(&rawfx::RankOrderRows);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y);
      EXPECT_EQ(dst.Get(x, y, 0), 30000 + 3000 * expected[y][x]);
      EXPECT_EQ(dst.Get(x, y, 1), 65535u);
      EXPECT_EQ(dst.Get(x, y, 2), 0u);
      EXPECT_EQ(dst.Get(x, y, 3), TopLeftAlpha(x, y));
    }
  }
}

TEST(RankOrderRows, TwoPixelWideMin) {
  std::mt19937 rng(3);
  for (int32_t valueBytes : {1, 2}) {
    Image src(2, 6, 3, valueBytes);
    FillRandom(src, rng);
    Image dst(2, 6, 3, valueBytes);
    Job job(src, dst, kRankOrderMin, kNoAlpha);
    job.Run(&rawfx::RankOrderRows);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t k = 0; k < 3; ++k) {
        uint32_t lowest = src.MaxValue();
        for (int32_t wy = std::max(y - 1, 0); wy <= std::min(y + 1, 5); ++wy)
          lowest = std::min({lowest, src.Get(0, wy, k), src.Get(1, wy, k)});
        EXPECT_EQ(dst.Get(0, y, k), lowest) << "y " << y << " channel " << k;
        EXPECT_EQ(dst.Get(1, y, k), lowest) << "y " << y << " channel " << k;
      }
    }
  }
}

// With kernels of any other kind the workers call them once per pixel, in order, with the
// arguments of the contract, and a masked worker reads each mask value right after the pixel's
// kernel call. The image is wide enough for the row-at-once path, which must stay out.
std::vector<std::string>* gLog = nullptr;
const FilterJob* gJob = nullptr;
const uint8_t* gSrc = nullptr;
const uint8_t* gDst = nullptr;

void Record(const char* which, const uint8_t* window, uint8_t* outPixel, const FilterJob* job,
            int32_t columns, int32_t rows, int32_t rankPosition) {
  EXPECT_EQ(job, gJob);
  gLog->push_back(std::string(which) + " window " + std::to_string(window - gSrc) + " out " +
                  std::to_string(outPixel - gDst) + " " + std::to_string(columns) + "x" +
                  std::to_string(rows) + " at " + std::to_string(rankPosition));
  outPixel[0] = 0;  // any write: the mask values below are 0, so nothing is blended
}
void BorderKernel(const uint8_t* w, uint8_t* o, const FilterJob* j, int32_t c, int32_t r,
                  int32_t p) {
  Record("border", w, o, j, c, r, p);
}
void InteriorKernel(const uint8_t* w, uint8_t* o, const FilterJob* j, int32_t c, int32_t r,
                    int32_t p) {
  Record("interior", w, o, j, c, r, p);
}

TEST(RankOrderRows, ForeignKernelsGetTheContractCalls) {
  const int32_t width = 40, height = 4;
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "plain");
    Image src(width, height, 4, 1, 3);
    Image dst(width, height, 4, 1, 9);
    FakeMask mask(width, height);
    std::vector<std::string> log;
    mask.log = &log;
    Job job(src, dst, kRankOrderMedian, 3, masked ? &mask : nullptr);
    job.job.borderKernel = &BorderKernel;
    job.job.interiorKernel = &InteriorKernel;
    EXPECT_FALSE(rawfx::UsesOwnKernels(job.job));
    gLog = &log;
    gJob = &job.job.header;
    gSrc = src.Pixels();
    gDst = dst.Pixels();
    job.Run(WorkerFor(src, masked));
    gLog = nullptr;

    std::vector<std::string> expected;
    for (int32_t y = 0; y < height; ++y) {
      if (masked) expected.push_back("row " + std::to_string(y));
      const bool interiorRow = y > 0 && y < height - 1;
      const int32_t top = y > 0 ? y - 1 : 0;
      for (int32_t x = 0; x < width; ++x) {
        const bool end = x == 0 || x == width - 1;
        const int32_t left = x > 0 ? x - 1 : 0;
        const char* kernel = interiorRow && !end ? "interior" : "border";
        const char* shape =
            interiorRow ? (end ? "2x3 at 3" : "3x3 at 5") : (end ? "2x2 at 2" : "3x2 at 3");
        expected.push_back(std::string(kernel) + " window " +
                           std::to_string(top * src.rowBytes + left * 4) + " out " +
                           std::to_string(y * dst.rowBytes + x * 4) + " " + shape);
        if (masked) expected.push_back("mask " + std::to_string(x));
      }
    }
    EXPECT_EQ(log, expected);
  }
}

// Filtered values blended back towards the source: (m s + (max - m) e) >> bits where m is
// not 0, alpha (the kept channel) left as the kernel wrote it.
void ExpectBlended(Image& src, Image& unmasked, Image& masked, FakeMask& mask, int32_t keep) {
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) {
      const size_t i = size_t(y) * src.width + x;
      for (int32_t k = 0; k < src.channels; ++k) {
        const uint32_t e = unmasked.Get(x, y, k), s = src.Get(x, y, k);
        const uint32_t m = src.valueBytes == 1 ? mask.values8[i] : mask.values16[i];
        uint32_t expected = e;  // a mask value of 0 stores the filtered value as it is
        if (k != keep && m != 0) {
          expected = src.valueBytes == 1
                         ? (mask.values8[i] * s + (255 - mask.values8[i]) * e) >> 8
                         : (mask.values16[i] * s + (65535 - mask.values16[i]) * e) >> 16;
        }
        ASSERT_EQ(masked.Get(x, y, k), expected) << "x " << x << " y " << y << " channel " << k;
      }
    }
  }
}

TEST(RankOrderRows, MaskBlend) {
  std::mt19937 rng(11);
  enum Fill { kZero, kFull, kRandom };
  for (int32_t valueBytes : {1, 2}) {
    for (Fill fill : {kZero, kFull, kRandom}) {
      SCOPED_TRACE(::testing::Message() << "bytes " << valueBytes << " fill " << fill);
      const int32_t width = 37, height = 5;
      Image src(width, height, 4, valueBytes);
      FillRandom(src, rng);
      src.Set(width - 1, 2, 0, src.MaxValue());  // the largest value blends to one below it
      Image unmasked(width, height, 4, valueBytes), masked(width, height, 4, valueBytes);
      FakeMask mask(width, height);
      if (fill == kRandom) mask.FillRandom(rng);
      if (fill == kFull) mask.Fill(valueBytes == 1 ? 255 : 65535);
      Job plain(src, unmasked, kRankOrderMax, 3);
      plain.Run(&rawfx::RankOrderRows);
      Job blended(src, masked, kRankOrderMax, 3, &mask);
      blended.Run(WorkerFor(src, true));
      if (fill == kZero) {
        EXPECT_EQ(masked.bytes, unmasked.bytes);
      }
      if (fill == kFull) {
        EXPECT_EQ(masked.Get(width - 1, 2, 0), src.MaxValue() - 1);
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < width; ++x)
            for (int32_t k = 0; k < 3; ++k)
              ASSERT_EQ(masked.Get(x, y, k),
                        (src.MaxValue() * src.Get(x, y, k)) >> (8 * valueBytes));
      }
      ExpectBlended(src, unmasked, masked, mask, 3);
    }
  }
}

// Single-row and single-column images are filtered with the windows that exist; sources of
// more than 8 channels are filtered channel by channel like any other. Every image buffer
// ends with its last pixel, so a read or write past it shows under AddressSanitizer.
TEST(RankOrderRows, ImagesOutsideTheUsualWindows) {
  struct Shape {
    int32_t width, height, channels;
    uint8_t alpha;
  };
  const Shape shapes[] = {
      {1, 1, 4, 3},  {1, 7, 4, 3},         {7, 1, 4, 3},  {2, 1, 1, kNoAlpha},   {1, 2, 2, 1},
      {40, 1, 4, 0}, {1, 40, 3, kNoAlpha}, {19, 6, 9, 2}, {23, 4, 12, kNoAlpha}, {2, 2, 10, 9}};
  std::mt19937 rng(5);
  for (const Shape& s : shapes) {
    for (int32_t valueBytes : {1, 2}) {
      for (int32_t type : {kRankOrderMin, kRankOrderMax, kRankOrderMedian}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels
                                          << " bytes " << valueBytes << " type " << type);
        Image src(s.width, s.height, s.channels, valueBytes);
        FillRandom(src, rng);
        Image dst(s.width, s.height, s.channels, valueBytes), masked = dst;
        const int32_t keep = s.alpha == kNoAlpha ? -1 : s.alpha;
        Job job(src, dst, type, s.alpha);
        job.Run(&rawfx::RankOrderRows);
        for (int32_t y = 0; y < s.height; ++y)
          for (int32_t x = 0; x < s.width; ++x)
            for (int32_t k = 0; k < s.channels; ++k)
              ASSERT_EQ(dst.Get(x, y, k), ExpectedValue(src, x, y, k, type, keep))
                  << "x " << x << " y " << y << " channel " << k;
        FakeMask mask(s.width, s.height);
        mask.FillRandom(rng);
        Job blended(src, masked, type, s.alpha, &mask);
        blended.Run(WorkerFor(src, true));
        ExpectBlended(src, dst, masked, mask, keep);
      }
    }
  }
}

TEST(RankOrderPayload, KernelChoice) {
  struct Case {
    int32_t type, bits;
    rawfx::WindowKernel border, interior;
  };
  const Case cases[] = {
      {0, 8, &rawfx::MinKernel8, &rawfx::Min3x3Kernel8},
      {1, 8, &rawfx::MaxKernel8, &rawfx::Max3x3Kernel8},
      {2, 8, &rawfx::RankKernel8, &rawfx::RankKernel8},
      {0, 16, &rawfx::MinKernel16, &rawfx::Min3x3Kernel16},
      {1, 16, &rawfx::MaxKernel16, &rawfx::Max3x3Kernel16},
      {2, 16, &rawfx::RankKernel16, &rawfx::RankKernel16},
      // Every value out of range filters as MEDIAN.
      {7, 8, &rawfx::RankKernel8, &rawfx::RankKernel8},
      {-1, 16, &rawfx::RankKernel16, &rawfx::RankKernel16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " bits " << c.bits);
    const rawfx::KernelPair pair = rawfx::ChooseKernels(c.type, c.bits);
    EXPECT_EQ(pair.borderKernel, c.border);
    EXPECT_EQ(pair.interiorKernel, c.interior);
  }
}

TEST(RankOrderPayload, ChannelsFromTheSourceRecord) {
  struct Case {
    uint8_t bits;
    int32_t pixelBytes;
    uint8_t alphaIndex;
    uint16_t pixelChannels, keepChannel;
  };
  const Case cases[] = {
      {8, 4, 3, 4, 3},      {8, 3, 255, 3, 255}, {16, 8, 6, 4, 3},
      {16, 6, 255, 3, 127}, {16, 4, 2, 2, 1},    {8, 65536 + 4, 0, 4, 0},  // low 16 bits
  };
  for (const auto& c : cases) {
    RawBitmapRecord record{};
    record.bitsPerChannel = c.bits;
    record.pixelBytes = c.pixelBytes;
    record.alphaIndex = c.alphaIndex;
    RankOrderJob job{};
    rawfx::PrepareRankOrderJob(job, record, kRankOrderMedian);
    EXPECT_EQ(job.pixelChannels, c.pixelChannels);
    EXPECT_EQ(job.keepChannel, c.keepChannel);
  }
  // A pair that ChooseKernels never hands out is not the library's own.
  RankOrderJob mixed{};
  mixed.borderKernel = &rawfx::MinKernel8;
  mixed.interiorKernel = &rawfx::Max3x3Kernel8;
  EXPECT_FALSE(rawfx::UsesOwnKernels(mixed));
}

}  // namespace
}  // namespace rank_order_test
