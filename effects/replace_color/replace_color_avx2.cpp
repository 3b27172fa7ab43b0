// The vector rows for AVX2. Only this file is compiled with -mavx2, and its code runs only
// where the processor reports AVX2.
#include "effects/replace_color/replace_color_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX2
#include <cstring>

#include "framework/vector_ops_avx2.h"

namespace rawfx::avx2 {
namespace {

struct V : Vector {
  static Reg SwapPairs32(Reg a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }

  // Eight 3-byte pixels (or four 6-byte ones) from two 16-byte reads 12 bytes apart, four (two)
  // into each half, each pixel into a 32-bit (64-bit) lane with its top byte(s) zero; and
  // back, writing exactly their 24 bytes.
  static constexpr int32_t kWideningOverread = 4;
  template <int32_t VB>
  static Reg Widen3(const uint8_t* p) {
    const Reg s = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    if constexpr (VB == 1) {
      return _mm256_shuffle_epi8(
          s, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                              4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    } else {
      return _mm256_shuffle_epi8(
          s, _mm256_setr_epi8(0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 11, -1, -1, 0, 1, 2, 3, 4,
                              5, -1, -1, 6, 7, 8, 9, 10, 11, -1, -1));
    }
  }
  template <int32_t VB>
  static void Narrow3(uint8_t* p, Reg v) {
    Reg packed;
    if constexpr (VB == 1) {
      packed = _mm256_shuffle_epi8(
          v, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                              6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    } else {
      packed = _mm256_shuffle_epi8(
          v, _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2, 3, 4,
                              5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
    }
    const __m128i lo = _mm256_castsi256_si128(packed), hi = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lo);
    const int32_t loLast = _mm_cvtsi128_si32(_mm_srli_si128(lo, 8));
    std::memcpy(p + 8, &loLast, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), hi);
    const int32_t hiLast = _mm_cvtsi128_si32(_mm_srli_si128(hi, 8));
    std::memcpy(p + 20, &hiLast, 4);
  }

  // w x d^2 of the four 32-bit differences in one half of d, as double lanes.
  static __m256d Squares(__m128i d, __m256d weight) {
    const __m256d v = _mm256_cvtepi32_pd(d);
    return _mm256_mul_pd(_mm256_mul_pd(v, v), weight);
  }
  // All ones in the lanes of every pixel whose sum is above the bound.
  template <int32_t C>
  static Reg NoMatch16(Reg s, const int32_t* key32, const double* weight64, double bound) {
    const Reg key = _mm256_load_si256(reinterpret_cast<const Reg*>(key32));
    const __m256d weight = _mm256_load_pd(weight64);
    const __m256d limit = _mm256_set1_pd(bound);
    // Pixels 0 and 1 (4 positions) or 0 to 3 (2 positions) from the low half, the rest from
    // the high half, each widened to 32-bit differences in pixel order.
    const Reg dLo = _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(s)), key);
    const Reg dHi = _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(s, 1)), key);
    const __m256d a0 = Squares(_mm256_castsi256_si128(dLo), weight);
    const __m256d a1 = Squares(_mm256_extracti128_si256(dLo, 1), weight);
    const __m256d a2 = Squares(_mm256_castsi256_si128(dHi), weight);
    const __m256d a3 = Squares(_mm256_extracti128_si256(dHi, 1), weight);
    if constexpr (C == 4) {
      // hadd gives (p0 c0+c1, p1 c0+c1, p0 c2+c3, p1 c2+c3); the halves' exchange lines the
      // pairs of each pixel up in pixel order.
      const __m256d h01 = _mm256_hadd_pd(a0, a1), h23 = _mm256_hadd_pd(a2, a3);
      const __m256d sums = _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20),
                                         _mm256_permute2f128_pd(h01, h23, 0x31));
      return _mm256_castpd_si256(_mm256_cmp_pd(sums, limit, _CMP_GT_OQ));
    } else {
      // hadd gives the sums of pixels (0, 2, 1, 3) and (4, 6, 5, 7); one 32-bit lane of each
      // answer, put back in pixel order, covers a pixel's two positions.
      const __m256d over03 = _mm256_cmp_pd(_mm256_hadd_pd(a0, a1), limit, _CMP_GT_OQ);
      const __m256d over47 = _mm256_cmp_pd(_mm256_hadd_pd(a2, a3), limit, _CMP_GT_OQ);
      const __m256 picked = _mm256_shuffle_ps(_mm256_castpd_ps(over03), _mm256_castpd_ps(over47),
                                              _MM_SHUFFLE(2, 0, 2, 0));
      return _mm256_permutevar8x32_epi32(_mm256_castps_si256(picked),
                                         _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
  }
};

#include "effects/replace_color/replace_color_simd.inl"

}  // namespace

const ReplaceRowForms kReplaceRowForms = {&RowFor};

}  // namespace rawfx::avx2

#elif RAWFX_X86
#error "replace_color_avx2.cpp is compiled with the AVX2 flags: rawfx_isa_sources(avx2 ...)"
#endif
