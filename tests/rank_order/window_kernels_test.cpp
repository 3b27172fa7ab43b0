// The window kernels on windows of their own: the examples that pin them down, the kept
// channel, unsigned 16-bit order, the 16-bit row step, and windows of one column or row.
#include "effects/rank_order/window_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using rawfx::WindowKernel;

// A window of columns x rows pixels in a buffer that ends with the window's last pixel.
struct Window {
  int32_t columns, rows, channels, valueBytes, rowBytes;
  std::vector<uint8_t> bytes;

  Window(int32_t c, int32_t r, int32_t ch, int32_t vb, int32_t padding = 0)
      : columns(c),
        rows(r),
        channels(ch),
        valueBytes(vb),
        rowBytes(c * ch * vb + padding),
        bytes(size_t(r - 1) * (c * ch * vb + padding) + size_t(c) * ch * vb, 0) {}

  void Set(int32_t c, int32_t r, int32_t k, uint32_t v) {
    uint8_t* p = bytes.data() + r * rowBytes + (c * channels + k) * valueBytes;
    if (valueBytes == 1) {
      *p = static_cast<uint8_t>(v);
    } else {
      const uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(p, &w, 2);
    }
  }
  uint32_t Get(int32_t c, int32_t r, int32_t k) const {
    const uint8_t* p = bytes.data() + r * rowBytes + (c * channels + k) * valueBytes;
    if (valueBytes == 1) return *p;
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
  }
  // Row-major values of one channel.
  void SetChannel(int32_t k, const std::vector<uint32_t>& values) {
    for (int32_t i = 0; i < columns * rows; ++i) Set(i % columns, i / columns, k, values[i]);
  }

  std::vector<uint32_t> Apply(WindowKernel kernel, int32_t keep, int32_t position) const {
    rawfx::RankOrderJob job{};
    job.header.srcRowBytes = rowBytes;
    job.pixelChannels = static_cast<uint16_t>(channels);
    job.keepChannel = static_cast<uint16_t>(keep);
    std::vector<uint8_t> out(size_t(channels) * valueBytes, 0xA5);
    kernel(bytes.data(), out.data(), &job.header, columns, rows, position);
    std::vector<uint32_t> values(channels);
    for (int32_t k = 0; k < channels; ++k) {
      if (valueBytes == 1) {
        values[k] = out[k];
      } else {
        uint16_t w;
        std::memcpy(&w, out.data() + 2 * k, 2);
        values[k] = w;
      }
    }
    return values;
  }
};

struct KernelCase {
  const char* name;
  WindowKernel kernel;
  int32_t valueBytes, columns, rows, position;
  std::vector<uint32_t> values;  // row-major, channel 0
  uint32_t expected;
};

TEST(WindowKernels, Examples) {
  const std::vector<uint32_t> down = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const std::vector<uint32_t> shuffled = {3, 9, 1, 7, 5, 2, 8, 4, 6};
  const KernelCase cases[] = {
      {"min3x3 8", &rawfx::Min3x3Kernel8, 1, 3, 3, 0, down, 1},
      {"min 8", &rawfx::MinKernel8, 1, 3, 3, 0, down, 1},
      {"max3x3 8", &rawfx::Max3x3Kernel8, 1, 3, 3, 0, down, 9},
      {"max 8", &rawfx::MaxKernel8, 1, 3, 3, 0, down, 9},
      {"min3x3 16", &rawfx::Min3x3Kernel16, 2, 3, 3, 0, down, 1},
      {"min 16", &rawfx::MinKernel16, 2, 3, 3, 0, down, 1},
      {"max3x3 16", &rawfx::Max3x3Kernel16, 2, 3, 3, 0, down, 9},
      {"max 16", &rawfx::MaxKernel16, 2, 3, 3, 0, down, 9},
      // Position 5 of 9 is the sixth smallest, not the median in the usual sense.
      {"rank 9 8", &rawfx::RankKernel8, 1, 3, 3, 5, shuffled, 6},
      {"rank 9 16", &rawfx::RankKernel16, 2, 3, 3, 5, shuffled, 6},
      {"rank 2x2 8", &rawfx::RankKernel8, 1, 2, 2, 2, {10, 40, 20, 30}, 30},
      {"rank 2x2 16", &rawfx::RankKernel16, 2, 2, 2, 2, {10, 40, 20, 30}, 30},
      {"rank 3x2 8", &rawfx::RankKernel8, 1, 3, 2, 3, {60, 10, 50, 20, 40, 30}, 40},
      {"rank 2x3 16", &rawfx::RankKernel16, 2, 2, 3, 3, {60, 10, 50, 20, 40, 30}, 40},
      {"min 2x3 8", &rawfx::MinKernel8, 1, 2, 3, 3, {60, 10, 50, 20, 40, 5}, 5},
      {"max 3x2 8", &rawfx::MaxKernel8, 1, 3, 2, 3, {60, 10, 50, 20, 70, 5}, 70},
      // 16-bit values compare unsigned: a signed comparison would put 65535 and 32768 first.
      {"max 16 unsigned", &rawfx::MaxKernel16, 2, 2, 2, 2, {1, 65535, 1, 1}, 65535},
      {"min 16 unsigned", &rawfx::MinKernel16, 2, 2, 2, 2, {65535, 1, 65535, 40000}, 1},
      {"max3x3 16 unsigned",
       &rawfx::Max3x3Kernel16,
       2,
       3,
       3,
       0,
       {1, 32767, 32768, 2, 3, 4, 5, 6, 7},
       32768},
      {"rank 16 unsigned", &rawfx::RankKernel16, 2, 2, 2, 2, {65535, 1, 32768, 32767}, 32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Channel 1 is kept: the kernels must leave it to the window's first pixel.
    Window w(c.columns, c.rows, 2, c.valueBytes);
    w.SetChannel(0, c.values);
    std::vector<uint32_t> second(c.values.size());
    for (size_t i = 0; i < second.size(); ++i) second[i] = 100 + uint32_t(i);
    w.SetChannel(1, second);
    const auto out = w.Apply(c.kernel, 1, c.position);
    EXPECT_EQ(out[0], c.expected);
    EXPECT_EQ(out[1], 100u);
  }
}

enum Op { kMin, kMax, kRank };
struct Kernel {
  const char* name;
  WindowKernel kernel;
  Op op;
  int32_t valueBytes, columns, rows, position;
};
const Kernel kAllKernels[] = {
    {"MinKernel8", &rawfx::MinKernel8, kMin, 1, 2, 3, 3},
    {"MinKernel16", &rawfx::MinKernel16, kMin, 2, 3, 2, 3},
    {"MaxKernel8", &rawfx::MaxKernel8, kMax, 1, 2, 2, 2},
    {"MaxKernel16", &rawfx::MaxKernel16, kMax, 2, 3, 3, 5},
    {"Min3x3Kernel8", &rawfx::Min3x3Kernel8, kMin, 1, 3, 3, 5},
    {"Min3x3Kernel16", &rawfx::Min3x3Kernel16, kMin, 2, 3, 3, 5},
    {"Max3x3Kernel8", &rawfx::Max3x3Kernel8, kMax, 1, 3, 3, 5},
    {"Max3x3Kernel16", &rawfx::Max3x3Kernel16, kMax, 2, 3, 3, 5},
    {"RankKernel8", &rawfx::RankKernel8, kRank, 1, 3, 2, 3},
    {"RankKernel16", &rawfx::RankKernel16, kRank, 2, 3, 3, 5},
};

// Every kernel, every channel: the kept channel is the first pixel's, the others are filtered;
// a kept index not below the channel count keeps nothing. Pixels of more than 8 channels are
// filtered like any other.
TEST(WindowKernels, KeptChannelAndFilteredChannels) {
  std::mt19937 rng(7);
  for (const Kernel& k : kAllKernels) {
    for (int32_t channels : {1, 4, 10}) {
      for (int32_t keep : {0, channels - 1, channels, 255}) {
        SCOPED_TRACE(::testing::Message()
                     << k.name << " channels " << channels << " keep " << keep);
        Window w(k.columns, k.rows, channels, k.valueBytes, 2);
        std::uniform_int_distribution<uint32_t> any(0, k.valueBytes == 1 ? 255 : 65535);
        for (int32_t r = 0; r < k.rows; ++r)
          for (int32_t c = 0; c < k.columns; ++c)
            for (int32_t ch = 0; ch < channels; ++ch) w.Set(c, r, ch, any(rng));
        const auto out = w.Apply(k.kernel, keep, k.position);
        for (int32_t ch = 0; ch < channels; ++ch) {
          std::vector<uint32_t> values;
          for (int32_t r = 0; r < k.rows; ++r)
            for (int32_t c = 0; c < k.columns; ++c) values.push_back(w.Get(c, r, ch));
          std::sort(values.begin(), values.end());
          const uint32_t expected = ch == keep     ? w.Get(0, 0, ch)
                                    : k.op == kMin ? values.front()
                                    : k.op == kMax ? values.back()
                                                   : values[k.position];
          EXPECT_EQ(out[ch], expected) << "channel " << ch;
        }
      }
    }
  }
}

// With an odd srcRowBytes the 16-bit kernels step by srcRowBytes - 1, the 8-bit ones by
// srcRowBytes. Every byte is 0xFF but one value that only the right step finds as minimum.
TEST(WindowKernels, RowStepOfOddRowBytes) {
  {
    std::vector<uint8_t> bytes(15, 0xFF);
    const uint16_t one = 1;
    std::memcpy(bytes.data() + 8, &one, 2);  // row 2 at a step of 4 bytes
    rawfx::RankOrderJob job{};
    job.header.srcRowBytes = 5;
    job.pixelChannels = 1;
    job.keepChannel = 1;
    uint8_t out[2];
    rawfx::MinKernel16(bytes.data(), out, &job.header, 2, 3, 3);
    uint16_t value;
    std::memcpy(&value, out, 2);
    EXPECT_EQ(value, 1);
    rawfx::Min3x3Kernel16(bytes.data(), out, &job.header, 3, 3, 5);
    std::memcpy(&value, out, 2);
    EXPECT_EQ(value, 1);
  }
  {
    std::vector<uint8_t> bytes(12, 0xFF);
    bytes[8] = 1;   // row 2 at a step of 4 bytes: not the 8-bit step
    bytes[10] = 3;  // row 2 at a step of 5 bytes
    rawfx::RankOrderJob job{};
    job.header.srcRowBytes = 5;
    job.pixelChannels = 1;
    job.keepChannel = 1;
    uint8_t out = 0;
    rawfx::MinKernel8(bytes.data(), &out, &job.header, 2, 3, 3);
    EXPECT_EQ(out, 3);
    rawfx::RankKernel8(bytes.data(), &out, &job.header, 2, 3, 0);
    EXPECT_EQ(out, 3);
  }
}

// Single-row and single-column images give windows of one column or one row; the kernels
// filter them without reading a second column that is not there (the buffer ends with the
// window, so AddressSanitizer would see it).
TEST(WindowKernels, WindowsOfOneColumnOrRow) {
  struct Case {
    int32_t columns, rows;
    std::vector<uint32_t> values;
    uint32_t min, max, rank;  // rank at half the count rounded up, kept inside the window
  };
  const Case cases[] = {
      {1, 3, {30, 10, 20}, 10, 30, 30}, {1, 2, {30, 10}, 10, 30, 30}, {1, 1, {30}, 30, 30, 30},
      {3, 1, {20, 30, 10}, 10, 30, 30}, {2, 1, {20, 10}, 10, 20, 20},
  };
  for (const auto& c : cases) {
    for (int32_t vb : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows << " bytes " << vb);
      Window w(c.columns, c.rows, 1, vb);
      w.SetChannel(0, c.values);
      const int32_t position = std::min((c.columns * c.rows + 1) / 2, c.columns * c.rows - 1);
      EXPECT_EQ(w.Apply(vb == 1 ? &rawfx::MinKernel8 : &rawfx::MinKernel16, 1, 0)[0], c.min);
      EXPECT_EQ(w.Apply(vb == 1 ? &rawfx::MaxKernel8 : &rawfx::MaxKernel16, 1, 0)[0], c.max);
      EXPECT_EQ(w.Apply(vb == 1 ? &rawfx::RankKernel8 : &rawfx::RankKernel16, 1, position)[0],
                c.rank);
    }
  }
}

TEST(WindowKernels, SortAscending) {
  struct Case {
    std::vector<uint16_t> values;
  };
  const Case cases[] = {{{}},
                        {{5}},
                        {{2, 1}},
                        {{3, 3, 1, 2}},
                        {{9, 8, 7, 6, 5, 4, 3, 2, 1}},
                        {{40000, 0, 32768, 65535, 1}}};
  for (const auto& c : cases) {
    std::vector<uint16_t> expected = c.values;
    std::sort(expected.begin(), expected.end());
    std::vector<uint16_t> wide = c.values;
    rawfx::SortAscending16(wide.data(), static_cast<int32_t>(wide.size()));
    EXPECT_EQ(wide, expected);
    std::vector<uint8_t> narrow, narrowExpected;
    for (uint16_t v : c.values) narrow.push_back(static_cast<uint8_t>(v >> 8 ^ v));
    narrowExpected = narrow;
    std::sort(narrowExpected.begin(), narrowExpected.end());
    rawfx::SortAscending8(narrow.data(), static_cast<int32_t>(narrow.size()));
    EXPECT_EQ(narrow, narrowExpected);
  }
}

}  // namespace
