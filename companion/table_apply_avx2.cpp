// The table application's 256-bit rows. Only this file is compiled for AVX2, and its rows run
// only where the processor reports the set.
//
// AVX2 has no byte permute across a register, only the 16-entry byte shuffle within each half,
// so a 256-entry table takes 16 shuffles per 32 bytes, one per 16-entry slice. A slice's
// shuffle gives zero where its index has the top bit set. For an index below 128, a saturating
// add of 16 (7 - j) leaves that bit clear exactly where the index's slice is at most j, and its
// low four bits as they were; XOR-ing the shuffles of the differences of neighbouring slices
// (slice j against slice j + 1, the last one as it is) over j then leaves the entry of the
// index's own slice. The index's low seven bits look up both halves of the table with the same
// adds, and its top bit picks between them. Per 32 bytes: 16 shuffles, 7 adds, 14 XORs, one
// mask and one blend; the shuffles, one a cycle on the processor this was measured on, set
// the pace (about half a cycle a byte).
//
// That pays only where one table serves every looked-up byte (grey; exposure, gain and many
// maps give red, green and blue the same table) of pixels with few kept bytes: three tables of
// their own would take three times the shuffles, more than the portable word rows' lookups
// (table_apply.cpp), which the plan keeps for them. Chosen per layout by measurement, see
// PlainRowFor. There is no SSSE3 form: 128-bit shuffles do half the work per instruction, and
// measured no faster than the word rows.
//
// Under a mask the reader's call per pixel sets the pace; the masked rows here look up a word
// at a time as the portable word rows do and blend 32 bytes at once (a 1-thread RGBA run in
// 0.7 of the portable masked row's time; grey's and grey and alpha's stay at the calls' pace).
#include "companion/table_apply_avx2.h"

#include "framework/filter_job.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX2
#include <immintrin.h>

#include <bit>
#include <cstring>

namespace rawcompanion::avx2 {
namespace {

#include "companion/table_words.inl"

// The differences of neighbouring slices of a 256-entry table, each slice in both halves of a
// register: low[j] for indices below 128, high[j] for the others.
struct SliceTable {
  __m256i low[8];
  __m256i high[8];
};

SliceTable LoadSlices(const uint8_t* table) {
  SliceTable t;
  const auto slice = [&](int k) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  };
  for (int j = 0; j < 8; ++j) {
    t.low[j] = j == 7 ? slice(7) : _mm256_xor_si256(slice(j), slice(j + 1));
    t.high[j] = j == 7 ? slice(15) : _mm256_xor_si256(slice(8 + j), slice(9 + j));
  }
  return t;
}

// The table's entry for each byte of v: both halves of the table looked up by the index's low
// seven bits, with the same shuffle indices, and the index's top bit picking between them.
__m256i Lookup(const SliceTable& t, __m256i v) {
  const __m256i index = _mm256_and_si256(v, _mm256_set1_epi8(0x7F));
  __m256i low = _mm256_shuffle_epi8(t.low[7], index);
  __m256i high = _mm256_shuffle_epi8(t.high[7], index);
  for (int j = 0; j < 7; ++j) {
    const __m256i at = _mm256_adds_epu8(index, _mm256_set1_epi8(static_cast<char>(16 * (7 - j))));
    low = _mm256_xor_si256(low, _mm256_shuffle_epi8(t.low[j], at));
    high = _mm256_xor_si256(high, _mm256_shuffle_epi8(t.high[j], at));
  }
  return _mm256_blendv_epi8(low, high, v);
}

// One table for every looked-up byte. Kept: the row has kept bytes (alpha, unused), blended
// back from the source by the lanes of the plan's first vector (pixels of 1, 2 or 4 bytes
// repeat within 32 bytes). Dup: 16-bit values through byte tables, indexed by each value's
// high byte copied into both of its bytes, which gives the rule's t[v >> 8] x 257 directly.
// The bytes after the last whole vector go through the scalar tables.
template <bool Kept, bool Dup>
void SharedRow(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  const SliceTable table = LoadSlices(plan.byChannel8[0]);
  uint8_t lanes[32];
  for (int i = 0; i < 32; ++i) lanes[i] = (plan.byteLanes[0][0] >> i) & 1 ? 0xFF : 0;
  const __m256i looked = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  const __m256i highBytes = _mm256_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15,
                                             1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
  const int32_t pixelBytes = plan.layout->pixelBytes;
  const intptr_t bytes = intptr_t{width} * pixelBytes;
  intptr_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i e = Lookup(table, Dup ? _mm256_shuffle_epi8(v, highBytes) : v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        Kept ? _mm256_blendv_epi8(v, e, looked) : e);
  }
  if (Dup) {
    for (; i < bytes; i += 2) {
      const uint16_t* t = plan.byValue16[i % pixelBytes / 2];
      uint16_t v;
      std::memcpy(&v, src + i, 2);
      if (t != nullptr) v = t[v >> 8];
      std::memcpy(dst + i, &v, 2);
    }
    return;
  }
  for (int32_t k = static_cast<int32_t>(i % pixelBytes); i < bytes; ++i) {
    dst[i] = plan.byPosition8[k][src[i]];
    k = k + 1 == pixelBytes ? 0 : k + 1;
  }
}

// The rule's blend for 32 bytes: where m is 0 the effect's value, elsewhere
// (m s + (255 - m) e) >> 8, in 16-bit lanes (the sum is at most 255 x 255).
__m256i Blend8(__m256i m, __m256i s, __m256i e) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi16(255);
  const auto half = [&](__m256i m16, __m256i s16, __m256i e16) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(m16, s16),
                                         _mm256_mullo_epi16(_mm256_sub_epi16(full, m16), e16));
    return _mm256_srli_epi16(sum, 8);
  };
  const __m256i low = half(_mm256_unpacklo_epi8(m, zero), _mm256_unpacklo_epi8(s, zero),
                           _mm256_unpacklo_epi8(e, zero));
  const __m256i high = half(_mm256_unpackhi_epi8(m, zero), _mm256_unpackhi_epi8(s, zero),
                            _mm256_unpackhi_epi8(e, zero));
  return _mm256_blendv_epi8(_mm256_packus_epi16(low, high), e, _mm256_cmpeq_epi8(m, zero));
}

// Each of the first 32 / PixelBytes bytes at p spread over its pixel's bytes.
template <int PixelBytes>
__m256i SpreadToPixels(const uint8_t* p) {
  if constexpr (PixelBytes == 1) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else if constexpr (PixelBytes == 2) {
    const __m256i words =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_or_si256(words, _mm256_slli_epi16(words, 8));
  } else {
    const __m256i dwords =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm256_mullo_epi32(dwords, _mm256_set1_epi32(0x01010101));
  }
}

// 8 bits under a mask, pixels of 1, 2 or 4 bytes: a vector's pixels' mask values fetched
// first, one reader call each as the reader gives them (which stays the larger cost), the
// tables looked up a word at a time as the portable word rows do (TablePlan::wordOf8; Looked:
// the word's looked-up bytes), then the blend 32 bytes at once. A kept byte is copied, not
// blended: the blend of v with itself is not v. The pixels after the last whole vector go
// pixel by pixel.
template <int PixelBytes, unsigned Looked>
void MaskedWordRow(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                   rawfx::MaskReader* mask, int32_t y) {
  constexpr int32_t kPixels = 32 / PixelBytes;
  constexpr uint32_t kKept = kKeptBytes<Looked>;
  const WordLookup<Looked> word(plan);
  const __m256i looked = _mm256_set1_epi32(static_cast<int32_t>(~kKept));
  // Through the reader's table itself, not rawfx::MaskRow8: an inline function of the baseline
  // compiled here too is one symbol to the linker (framework/isa_target.h).
  const rawfx::MaskRowHandle maskRow = mask->table->MaskRow8(mask, y);
  int32_t x = 0;
  for (; x + kPixels <= width; x += kPixels) {
    uint8_t values[32];
    for (int32_t j = 0; j < kPixels; ++j) values[j] = mask->table->MaskValue8(mask, maskRow, x + j);
    const uint8_t* s = src + intptr_t{x} * PixelBytes;
    uint32_t effect[8];
    for (int k = 0; k < 8; ++k) effect[k] = word(s + 4 * k);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(effect));
    const __m256i out = Blend8(SpreadToPixels<PixelBytes>(values), v, e);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + intptr_t{x} * PixelBytes),
                        _mm256_blendv_epi8(v, out, looked));
  }
  for (; x < width; ++x) {
    const uint32_t m = mask->table->MaskValue8(mask, maskRow, x);
    const uint8_t* s = src + intptr_t{x} * PixelBytes;
    uint8_t* d = dst + intptr_t{x} * PixelBytes;
    for (int k = 0; k < PixelBytes; ++k) {
      const uint32_t v = s[k];
      const uint32_t e = plan.byPosition8[k][v];
      d[k] = static_cast<uint8_t>(!((Looked >> k) & 1) ? v
                                  : m == 0             ? e
                                                       : (m * v + (255 - m) * e) >> 8);
    }
  }
}

// Byte lanes of every vector of the period, all looked up.
bool EveryByteLooked(const TablePlan& plan) {
  for (int p = 0; p < plan.bytePeriod; ++p) {
    if (plan.byteLanes[p][0] != ~uint64_t{0}) return false;
  }
  return true;
}

// Chosen per layout by measurement (bench/table_apply_bench.cpp, BM_ByteTableRowsOn, one
// thread): 8-bit grey and alpha looks up every other byte, and the shuffles' work on the alpha
// bytes then costs more than the word rows' two lookups a word, so 8-bit pixels come here only
// when three bytes in four or more are looked up. At 16 bits a shuffle serves half as many
// values as at 8: the scalar rows of grey and of four values with one kept measured as fast or
// faster, those of three colours 3.3 times slower, so only three colours come here.
PlainRowFn PlainRowFor(const TablePlan& plan) {
  if (plan.vectorTables != 1) return nullptr;
  if (plan.bits == 16) {
    const bool colours = plan.layout->pixelBytes == 6;
    return colours && EveryByteLooked(plan) ? &SharedRow<false, true> : nullptr;
  }
  if (EveryByteLooked(plan)) return &SharedRow<false, false>;
  if (plan.bytePeriod != 1 || std::popcount(plan.byteLanes[0][0]) < 48) return nullptr;
  return &SharedRow<true, false>;
}

// Every 8-bit layout the word rows take (table_apply.cpp's WordRow8For), whatever its tables.
MaskedRowFn MaskedRowFor(const TablePlan& plan) {
  if (plan.bits != 8) return nullptr;
  switch (plan.wordLooked8) {
    case 0xE:
      return &MaskedWordRow<4, 0xE>;
    case 0xD:
      return &MaskedWordRow<4, 0xD>;
    case 0xB:
      return &MaskedWordRow<4, 0xB>;
    case 0x7:
      return &MaskedWordRow<4, 0x7>;
    case 0x5:
      return plan.layout->pixelBytes == 2 ? &MaskedWordRow<2, 0x5> : nullptr;
    case 0xA:
      return plan.layout->pixelBytes == 2 ? &MaskedWordRow<2, 0xA> : nullptr;
    case 0xF:
      return plan.layout->pixelBytes == 1 ? &MaskedWordRow<1, 0xF> : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

const TableRowForms kTableRowForms = {&PlainRowFor, &MaskedRowFor};

}  // namespace rawcompanion::avx2

#elif RAWFX_X86
#error "table_apply_avx2.cpp is compiled with the AVX2 flags: rawfx_isa_sources(avx2 ...)"
#endif
