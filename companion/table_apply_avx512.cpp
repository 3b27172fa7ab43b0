// The table application's 512-bit rows. Only this file is compiled for AVX-512 (F, BW, VL,
// VBMI), and its rows run only where the processor reports the set.
//
// Byte lookups: a 256-entry table is four 64-byte registers; two two-register byte permutes
// look up the low and the high half of the entries by the index's low seven bits, and the
// index's top bit picks between them. Each table's results go only to the bytes of the vector
// that its channel holds, so a 4-byte pixel's three channels take three lookups per 64 bytes
// and its kept byte is never touched. 16 bits through byte tables index with each value's high
// byte copied into both of its bytes, which gives the t[v >> 8] x 257 of the rule directly.
//
// Wide tables have no row here: 16-value gathers from 128 KB tables measure no faster than the
// scalar loads on the processors this was measured on (they are L2 reads either way).
#include "companion/table_apply_avx512.h"

#include "framework/cpu_features.h"

#if RAWFX_X86 && defined(__AVX512VBMI__) && defined(__AVX512BW__) && defined(__AVX512VL__)
#include <immintrin.h>

#include <array>

namespace rawcompanion::avx512 {
namespace {

// Byte i of a vector takes byte i | 1: each 16-bit value's high byte into both of its bytes
// (little-endian values).
constexpr std::array<uint8_t, 64> kHighBytes = [] {
  std::array<uint8_t, 64> lanes{};
  for (int i = 0; i < 64; ++i) lanes[i] = static_cast<uint8_t>(i | 1);
  return lanes;
}();

struct ByteTable {
  __m512i q[4];  // entries 0-63, 64-127, 128-191, 192-255
};

ByteTable LoadTable(const uint8_t* t) {
  ByteTable table;
  for (int i = 0; i < 4; ++i) table.q[i] = _mm512_loadu_si512(t + 64 * i);
  return table;
}

// Period: vectors before the channel pattern repeats; Tables: distinct tables; Dup: 16-bit
// values through byte tables (index by the high byte).
template <int Period, int Tables, bool Dup>
void ByteRow(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  ByteTable tables[Tables];
  for (int c = 0; c < Tables; ++c) tables[c] = LoadTable(plan.byChannel8[c]);
  __mmask64 lanes[Period][Tables];
  for (int p = 0; p < Period; ++p) {
    for (int c = 0; c < Tables; ++c) lanes[p][c] = plan.byteLanes[p][c];
  }
  const __m512i duplicate = _mm512_loadu_si512(kHighBytes.data());
  const auto step = [&](const uint8_t* s, uint8_t* d, int p, __mmask64 valid) {
    const __m512i v = _mm512_maskz_loadu_epi8(valid, s);
    const __m512i index = Dup ? _mm512_permutexvar_epi8(duplicate, v) : v;
    const __mmask64 upper = _mm512_movepi8_mask(index);
    __m512i out = v;
    for (int c = 0; c < Tables; ++c) {
      const __m512i low = _mm512_permutex2var_epi8(tables[c].q[0], index, tables[c].q[1]);
      const __m512i high = _mm512_permutex2var_epi8(tables[c].q[2], index, tables[c].q[3]);
      out = _mm512_mask_blend_epi8(lanes[p][c], out, _mm512_mask_blend_epi8(upper, low, high));
    }
    _mm512_mask_storeu_epi8(d, valid, out);
  };
  const intptr_t bytes = intptr_t{width} * plan.layout->pixelBytes;
  constexpr intptr_t kStep = 64 * Period;
  intptr_t i = 0;
  for (; i + kStep <= bytes; i += kStep) {
    for (int p = 0; p < Period; ++p) step(src + i + 64 * p, dst + i + 64 * p, p, ~__mmask64{0});
  }
  for (int p = 0; i < bytes; ++p, i += 64) {
    const intptr_t left = bytes - i;
    const __mmask64 valid = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    step(src + i, dst + i, p, valid);
  }
}

template <int Period, bool Dup>
PlainRowFn ByteRowFor(int tables) {
  switch (tables) {
    case 1:
      return &ByteRow<Period, 1, Dup>;
    case 2:
      return &ByteRow<Period, 2, Dup>;
    default:
      return &ByteRow<Period, 3, Dup>;
  }
}

}  // namespace

PlainRowFn PlainRowFor(const TablePlan& plan) {
  if (plan.vectorTables == 0) return nullptr;
  const bool dup = plan.bits == 16;
  if (plan.bytePeriod == 1) {
    return dup ? ByteRowFor<1, true>(plan.vectorTables) : ByteRowFor<1, false>(plan.vectorTables);
  }
  return dup ? ByteRowFor<3, true>(plan.vectorTables) : ByteRowFor<3, false>(plan.vectorTables);
}

}  // namespace rawcompanion::avx512

#else

namespace rawcompanion::avx512 {

PlainRowFn PlainRowFor(const TablePlan&) { return nullptr; }

}  // namespace rawcompanion::avx512

#endif
