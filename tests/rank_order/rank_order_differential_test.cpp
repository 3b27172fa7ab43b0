// The row-at-once path against the per-pixel reference path, byte for byte, on random
// images: sizes from 2x2 to a few hundred pixels, odd widths, padded and misaligned rows,
// 1 to 8 channels with the kept channel anywhere or nowhere, both depths, every type and one
// out of range, with and without random masks, split into ranges as the engine splits rows.
// Ranges of two or more inner rows run the paired rows (two output rows per pass), the first
// and last row of the image, and a range's odd last row, the single-row form.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "effects/rank_order/rank_order_rows.h"
#include "rank_order_test_support.h"
#include "support/vector_isa_test.h"

namespace rank_order_test {
namespace {

using rawfx::VectorIsa;

struct Case {
  int32_t width, height, channels, valueBytes, type;
  uint8_t alpha;
  int32_t padding, lead;
  bool masked;
  int stores = -1;  // a rawfx::Stores; -1: chosen at random per form
};

::testing::Message Describe(const Case& c, VectorIsa isa) {
  return ::testing::Message() << rawfx::VectorIsaName(isa) << " " << c.width << "x" << c.height
                              << "x" << c.channels << " bytes " << c.valueBytes << " type "
                              << c.type << " alpha " << int(c.alpha) << " padding " << c.padding
                              << " lead " << c.lead << (c.masked ? " masked" : "");
}

int32_t Worker(VectorIsa isa, rawfx::Stores stores, int32_t valueBytes, bool masked,
               rawfx::RowRange* range) {
  if (!masked) return rawfx::RankOrderRowsOn(isa, range, stores);
  return valueBytes == 1 ? rawfx::RankOrderRowsMasked8On(isa, range, stores)
                         : rawfx::RankOrderRowsMasked16On(isa, range, stores);
}

// Runs one case on the reference path and on `isa`; returns 1 where the run took the
// row-at-once path.
int RunCase(VectorIsa isa, const Case& c, std::mt19937& rng) {
  Image src(c.width, c.height, c.channels, c.valueBytes, c.padding, c.lead);
  FillRandom(src, rng);
  FakeMask mask(c.width, c.height);
  mask.FillRandom(rng);
  // Destinations start as the same garbage, so a byte written by one path only shows too.
  Image expected(c.width, c.height, c.channels, c.valueBytes, c.padding + 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : expected.bytes) b = static_cast<uint8_t>(byte(rng));
  const std::vector<uint8_t> garbage = expected.bytes;
  {
    Job job(src, expected, c.type, c.alpha, c.masked ? &mask : nullptr);
    job.Run([&](rawfx::RowRange* r) {
      return Worker(VectorIsa::kReference, rawfx::Stores::kCached, c.valueBytes, c.masked, r);
    });
  }
  int fast = 0;
  {
    // Streaming stores are what large images get; these small ones take both kinds.
    const rawfx::Stores stores = c.stores >= 0 ? static_cast<rawfx::Stores>(c.stores)
                                 : std::uniform_int_distribution<int>(0, 1)(rng)
                                     ? rawfx::Stores::kStreaming
                                     : rawfx::Stores::kCached;
    SCOPED_TRACE(Describe(c, isa) << (stores == rawfx::Stores::kStreaming ? " streaming" : ""));
    Image actual = expected;
    actual.bytes = garbage;
    Job job(src, actual, c.type, c.alpha, c.masked ? &mask : nullptr);
    fast += rawfx::VectorLayout(job.job) ? 1 : 0;
    // Up to three ranges in row order, as the engine's threads would get them.
    std::uniform_int_distribution<int32_t> cut(0, c.height);
    int32_t a = cut(rng), b = cut(rng);
    if (a > b) std::swap(a, b);
    const int32_t bounds[] = {0, a, b, c.height};
    for (int i = 0; i < 3; ++i) {
      rawfx::RowRange range{bounds[i], bounds[i + 1], 0, &job.job.header};
      EXPECT_EQ(Worker(isa, stores, c.valueBytes, c.masked, &range), 0);
      EXPECT_EQ(range.finished, 1);
    }
    EXPECT_EQ(job.job.header.rowsDone, c.height);
    if (actual.bytes != expected.bytes) {
      for (size_t i = 0; i < actual.bytes.size(); ++i) {
        if (actual.bytes[i] != expected.bytes[i]) {
          const size_t at = i - c.lead;
          ADD_FAILURE() << "first difference at row " << at / actual.rowBytes << " byte "
                        << at % actual.rowBytes << ": " << int(actual.bytes[i]) << " instead of "
                        << int(expected.bytes[i]);
          break;
        }
      }
    }
  }
  return fast;
}

class RankOrderDifferential : public rawfx_test::OnEveryVectorIsa<rawfx::kRankRowDispatch> {};
RAWFX_TEST_ON_EVERY_VECTOR_ISA(RankOrderDifferential);

uint8_t RandomAlpha(int32_t channels, std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
      return kNoAlpha;
    case 1:
      return 0;
    case 2:
      return static_cast<uint8_t>(channels - 1);
    default:
      return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, channels - 1)(rng));
  }
}

TEST_P(RankOrderDifferential, RandomImages) {
  std::mt19937 rng(20240611);
  const int32_t types[] = {rawfx::kRankOrderMin, rawfx::kRankOrderMax, rawfx::kRankOrderMedian, 7};
  int fast = 0, runs = 0;
  for (int n = 0; n < 2000; ++n) {
    Case c{};
    c.valueBytes = n % 2 == 0 ? 1 : 2;
    c.channels = n % 3 == 0 ? std::uniform_int_distribution<int32_t>(1, 8)(rng)
                            : std::uniform_int_distribution<int32_t>(1, 4)(rng);
    c.type = types[n % 4];
    c.alpha = RandomAlpha(c.channels, rng);
    const bool large = n % 25 == 0;
    c.width = std::uniform_int_distribution<int32_t>(2, large ? 300 : 80)(rng);
    c.height = std::uniform_int_distribution<int32_t>(2, large ? 60 : 12)(rng);
    // Odd 16-bit row steps are filtered by the reference path only, and checked all the same.
    c.padding = std::uniform_int_distribution<int32_t>(0, 4)(rng) * (n % 7 == 0 ? 1 : 2);
    c.lead = std::uniform_int_distribution<int32_t>(0, 3)(rng);
    c.masked = n % 3 == 1;
    fast += RunCase(GetParam(), c, rng);
    ++runs;
  }
  // The comparison means something only if the row-at-once path ran in most of them.
  EXPECT_GT(fast, runs * 3 / 4);
}

// Every width up to where the vectors leave a tail of every length, for the layouts of the
// companion's formats: the ends of the row are where a row-at-once path goes wrong.
TEST_P(RankOrderDifferential, EveryNarrowWidth) {
  std::mt19937 rng(99);
  for (int32_t channels : {1, 2, 3, 4}) {
    for (int32_t valueBytes : {1, 2}) {
      for (int32_t width = 2; width <= 140; ++width) {
        for (int32_t type : {rawfx::kRankOrderMin, rawfx::kRankOrderMedian}) {
          const uint8_t alpha = channels == 4 ? 3 : channels == 2 ? 1 : kNoAlpha;
          // 3 rows: one row of single windows; 4: one pair of rows.
          for (int32_t height : {3, 4}) {
            RunCase(GetParam(), Case{width, height, channels, valueBytes, type, alpha, 0, 0, false},
                    rng);
          }
        }
      }
    }
  }
}

// Paired rows stream both rows only when the second row's cache lines start where the first's
// do: row steps that are and are not a multiple of a line, every range split, streaming and
// cached, with the kept channel and with masks.
TEST_P(RankOrderDifferential, PairedRowsAndLineAlignment) {
  std::mt19937 rng(7);
  for (int32_t valueBytes : {1, 2}) {
    for (int32_t channels : {1, 4}) {
      // 256 bytes a row, then one pixel more: the second row of a pair moves off the line.
      for (int32_t width : {256 / (channels * valueBytes), 256 / (channels * valueBytes) + 1}) {
        for (int32_t height : {3, 4, 5, 8}) {
          for (int stores : {int(rawfx::Stores::kStreaming), int(rawfx::Stores::kCached)}) {
            for (int32_t type :
                 {rawfx::kRankOrderMin, rawfx::kRankOrderMax, rawfx::kRankOrderMedian}) {
              const uint8_t alpha = channels == 4 ? 3 : kNoAlpha;
              Case c{width,      height, channels,
                     valueBytes, type,   alpha,
                     0,          0,      type == rawfx::kRankOrderMax};
              c.stores = stores;
              RunCase(GetParam(), c, rng);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace rank_order_test
