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

#include "framework/filter_job.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX512VBMI
#include <immintrin.h>

#include <array>
#include <type_traits>

namespace rawcompanion::avx512vbmi {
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

// The rule's blend, 64 bytes at once: where m is 0 the effect's value, elsewhere
// (m s + (255 - m) e) >> 8, in 16-bit lanes (the sum is at most 255 x 255).
__m512i Blend8(__m512i m, __m512i s, __m512i e) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i full = _mm512_set1_epi16(255);
  const auto half = [&](__m512i m16, __m512i s16, __m512i e16) {
    const __m512i sum = _mm512_add_epi16(_mm512_mullo_epi16(m16, s16),
                                         _mm512_mullo_epi16(_mm512_sub_epi16(full, m16), e16));
    return _mm512_srli_epi16(sum, 8);
  };
  const __m512i low = half(_mm512_unpacklo_epi8(m, zero), _mm512_unpacklo_epi8(s, zero),
                           _mm512_unpacklo_epi8(e, zero));
  const __m512i high = half(_mm512_unpackhi_epi8(m, zero), _mm512_unpackhi_epi8(s, zero),
                            _mm512_unpackhi_epi8(e, zero));
  const __m512i blended = _mm512_packus_epi16(low, high);
  return _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(m, zero), blended, e);
}

// 8 bits under a mask: the mask's values of a period's pixels (at most 64) fetched first, one
// call each as the reader gives them, then spread to their pixels' bytes by one permute. A
// kept byte is copied, not blended: the blend of v with itself is not v.
template <int Period, int Tables>
void MaskedByteRow(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                   rawfx::MaskReader* mask, int32_t y) {
  ByteTable tables[Tables];
  for (int c = 0; c < Tables; ++c) tables[c] = LoadTable(plan.byChannel8[c]);
  __mmask64 lanes[Period][Tables];
  __mmask64 looked[Period];
  __m512i pixelOf[Period];
  for (int p = 0; p < Period; ++p) {
    looked[p] = 0;
    for (int c = 0; c < Tables; ++c) {
      lanes[p][c] = plan.byteLanes[p][c];
      looked[p] |= lanes[p][c];
    }
    pixelOf[p] = _mm512_loadu_si512(plan.pixelOfByte[p]);
  }
  // Through the reader's table itself, not rawfx::MaskRow8: an inline function of the baseline
  // compiled here too is one symbol to the linker (framework/isa_target.h).
  const rawfx::MaskRowHandle maskRow = mask->table->MaskRow8(mask, y);
  const int32_t pixelBytes = plan.layout->pixelBytes;
  const int32_t chunkPixels = 64 * Period / pixelBytes;
  alignas(64) uint8_t values[64] = {};
  for (int32_t x0 = 0; x0 < width; x0 += chunkPixels) {
    const int32_t count = width - x0 < chunkPixels ? width - x0 : chunkPixels;
    for (int32_t j = 0; j < count; ++j) {
      values[j] = static_cast<uint8_t>(mask->table->MaskValue8(mask, maskRow, x0 + j));
    }
    const __m512i m = _mm512_load_si512(values);
    const intptr_t first = intptr_t{x0} * pixelBytes;
    const intptr_t bytes = intptr_t{count} * pixelBytes;
    for (int p = 0; p < Period && 64 * p < bytes; ++p) {
      const intptr_t left = bytes - 64 * p;
      const __mmask64 valid = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
      const uint8_t* s = src + first + 64 * p;
      const __m512i v = _mm512_maskz_loadu_epi8(valid, s);
      const __mmask64 upper = _mm512_movepi8_mask(v);
      __m512i e = v;
      for (int c = 0; c < Tables; ++c) {
        const __m512i low = _mm512_permutex2var_epi8(tables[c].q[0], v, tables[c].q[1]);
        const __m512i high = _mm512_permutex2var_epi8(tables[c].q[2], v, tables[c].q[3]);
        e = _mm512_mask_blend_epi8(lanes[p][c], e, _mm512_mask_blend_epi8(upper, low, high));
      }
      const __m512i out = Blend8(_mm512_permutexvar_epi8(pixelOf[p], m), v, e);
      _mm512_mask_storeu_epi8(dst + first + 64 * p, valid,
                              _mm512_mask_blend_epi8(looked[p], v, out));
    }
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

PlainRowFn PlainRowFor(const TablePlan& plan) {
  if (plan.vectorTables == 0) return nullptr;
  const bool dup = plan.bits == 16;
  if (plan.bytePeriod == 1) {
    return dup ? ByteRowFor<1, true>(plan.vectorTables) : ByteRowFor<1, false>(plan.vectorTables);
  }
  return dup ? ByteRowFor<3, true>(plan.vectorTables) : ByteRowFor<3, false>(plan.vectorTables);
}

MaskedRowFn MaskedRowFor(const TablePlan& plan) {
  if (plan.vectorTables == 0 || plan.bits != 8) return nullptr;
  const auto pick = [&](auto period) -> MaskedRowFn {
    constexpr int kPeriod = decltype(period)::value;
    switch (plan.vectorTables) {
      case 1:
        return &MaskedByteRow<kPeriod, 1>;
      case 2:
        return &MaskedByteRow<kPeriod, 2>;
      default:
        return &MaskedByteRow<kPeriod, 3>;
    }
  };
  return plan.bytePeriod == 1 ? pick(std::integral_constant<int, 1>{})
                              : pick(std::integral_constant<int, 3>{});
}

}  // namespace

const TableRowForms kTableRowForms = {&PlainRowFor, &MaskedRowFor};

}  // namespace rawcompanion::avx512vbmi

#elif RAWFX_X86
#error \
    "table_apply_avx512.cpp is compiled with the AVX-512 VBMI flags: rawfx_isa_sources(avx512vbmi ...)"
#endif
