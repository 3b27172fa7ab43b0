// The row-at-once path's median is a network of minimum and maximum operations: for one row,
// columns sorted and the sixth smallest of nine picked from them; for a pair of rows, the four
// largest of the six values both rows share ranked once and each row's own three merged into
// them; the fourth smallest of six in the 2-row windows of the first and last row; and the
// scalar medians of the windows left to single pixels (window_medians.h). The same code is
// compiled here over one value a "register", so every input can be tried. A network of
// minimum and maximum operations that is right for every input of zeros and ones is right for
// every input (the 0-1 principle), so the exhaustive 0/1 cases prove it; random values with
// and without ties check the same against a sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "effects/rank_order/rank_order_simd.h"
#include "effects/rank_order/window_medians.h"

namespace rank_order_network_test {
namespace {

using rawfx::RankOp;
using rawfx::VectorRow;

// One unsigned 16-bit value as a register of one lane.
struct OneValue {
  using Reg = uint16_t;
  using Value = uint16_t;
  static Reg Load(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static Reg Min(Reg a, Reg b) { return a < b ? a : b; }
  static Reg Max(Reg a, Reg b) { return a < b ? b : a; }
};

#include "effects/rank_order/rank_order_simd.inl"

// Rows of three one-value pixels; the network is handed each row's middle pixel.
template <int kRows>
struct Rows {
  std::array<std::array<uint16_t, 3>, kRows> values{};
  const uint8_t* Middle(int r) const { return reinterpret_cast<const uint8_t*>(&values[r][1]); }
};

// The value at `index` of the sorted values of rows [first, first + count).
uint16_t Sorted(const Rows<4>& rows, int first, int count, int index) {
  std::vector<uint16_t> all;
  for (int r = first; r < first + count; ++r)
    all.insert(all.end(), rows.values[r].begin(), rows.values[r].end());
  std::sort(all.begin(), all.end());
  return all[static_cast<size_t>(index)];
}

// The three forms over the same rows: 3 rows (sixth of nine), 2 rows (fourth of six), and a
// pair of rows (sixth of nine of rows 0-2 and of rows 1-3). Returns whether all agree with
// the sort.
bool Check(const Rows<4>& rows) {
  const intptr_t pixel = 2;
  uint16_t topLeft = 0;
  Rows<3> three;
  Rows<2> two;
  for (int r = 0; r < 3; ++r) three.values[r] = rows.values[r];
  for (int r = 0; r < 2; ++r) two.values[r] = rows.values[r];
  bool ok = true;
  const uint16_t nine = Compute<OneValue, RankOp::kMedian, 3>(three.Middle(0), three.Middle(1),
                                                              three.Middle(2), pixel, topLeft);
  ok = ok && nine == Sorted(rows, 0, 3, 5);
  const uint16_t six =
      Compute<OneValue, RankOp::kMedian, 2>(two.Middle(0), two.Middle(1), nullptr, pixel, topLeft);
  ok = ok && six == Sorted(rows, 0, 2, 3);
  uint16_t out[2], corners[2];
  ComputePair<OneValue, RankOp::kMedian>(rows.Middle(0), rows.Middle(1), rows.Middle(2),
                                         rows.Middle(3), pixel, out, corners);
  ok = ok && out[0] == Sorted(rows, 0, 3, 5) && out[1] == Sorted(rows, 1, 3, 5);
  // The end windows: the first two columns of rows 0-2 (2x3) and of rows 0-1 (2x2).
  std::array<uint16_t, 6> six2{rows.values[0][0], rows.values[0][1], rows.values[1][0],
                               rows.values[1][1], rows.values[2][0], rows.values[2][1]};
  std::array<uint16_t, 4> four{six2[0], six2[1], six2[2], six2[3]};
  const uint16_t fourthOfSix =
      rawfx::FourthOfSix(six2[0], six2[1], six2[2], six2[3], six2[4], six2[5]);
  const uint16_t thirdOfFour = rawfx::ThirdOfFour(four[0], four[1], four[2], four[3]);
  std::sort(six2.begin(), six2.end());
  std::sort(four.begin(), four.end());
  uint16_t nineValues[9];
  for (int i = 0; i < 9; ++i) nineValues[i] = rows.values[i / 3][i % 3];
  return ok && fourthOfSix == six2[3] && thirdOfFour == four[2] &&
         rawfx::SixthOfNine(nineValues) == Sorted(rows, 0, 3, 5);
}

TEST(RankOrderMedianNetwork, EveryZeroOneInput) {
  // Twelve values cover the pair's four rows, and with them every 0/1 input of the nine- and
  // six-value forms.
  int failures = 0;
  for (uint32_t bits = 0; bits < (1u << 12); ++bits) {
    Rows<4> rows;
    for (int i = 0; i < 12; ++i) rows.values[i / 3][i % 3] = static_cast<uint16_t>(bits >> i & 1);
    if (!Check(rows)) {
      if (++failures <= 5) ADD_FAILURE() << "wrong rank for the 0/1 input " << bits;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(RankOrderMedianNetwork, RandomInputs) {
  std::mt19937 rng(6);
  int failures = 0;
  for (int n = 0; n < 100000; ++n) {
    // Few distinct values make ties; the full range checks unsigned order up to 65535.
    const uint32_t top = n % 2 == 0 ? 3 : 65535;
    std::uniform_int_distribution<uint32_t> value(0, top);
    Rows<4> rows;
    for (auto& row : rows.values)
      for (uint16_t& v : row) v = static_cast<uint16_t>(value(rng));
    if (!Check(rows)) {
      if (++failures <= 5) ADD_FAILURE() << "wrong rank in random case " << n;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace rank_order_network_test
