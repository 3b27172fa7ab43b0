// The vector rows for SSE2, the baseline of every x86 build.
#include "effects/replace_color/replace_color_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_SSE2
#include <cstring>

#include "framework/vector_ops_sse2.h"

namespace rawfx::sse2 {
namespace {

struct V : Vector {
  static Reg SwapPairs32(Reg a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }

  // Four 3-byte pixels (or two 6-byte ones) from 16 bytes read, each into a 32-bit (64-bit)
  // lane with its top byte(s) zero; and back, writing exactly their 12 bytes.
  static constexpr int32_t kWideningOverread = 4;
  template <int32_t VB>
  static Reg Widen3(const uint8_t* p) {
    const Reg s = Load(p);
    if constexpr (VB == 1) {
      const Reg ab = _mm_unpacklo_epi32(s, _mm_srli_si128(s, 3));
      const Reg cd = _mm_unpacklo_epi32(_mm_srli_si128(s, 6), _mm_srli_si128(s, 9));
      return _mm_and_si128(_mm_unpacklo_epi64(ab, cd), _mm_set1_epi32(0x00FFFFFF));
    } else {
      return _mm_and_si128(_mm_unpacklo_epi64(s, _mm_srli_si128(s, 6)),
                           _mm_set1_epi64x(0x0000FFFFFFFFFFFF));
    }
  }
  template <int32_t VB>
  static void Narrow3(uint8_t* p, Reg v) {
    if constexpr (VB == 1) {
      // Each 64-bit lane: its low pixel, then its high pixel moved down next to it.
      v = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi64x(0x00FFFFFF)),
                       _mm_srli_epi64(_mm_and_si128(v, _mm_set1_epi64x(0x00FFFFFF00000000)), 8));
    }
    const Reg packed = _mm_or_si128(_mm_and_si128(v, _mm_set_epi64x(0, 0x0000FFFFFFFFFFFF)),
                                    _mm_slli_si128(_mm_srli_si128(v, 8), 6));
    _mm_storel_epi64(reinterpret_cast<Reg*>(p), packed);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(p + 8, &last, 4);
  }

  // w x d^2 of each position of two 4-position pixels (or four 2-position pixels), the
  // differences taken in 32-bit lanes and squared and summed in double lanes.
  static __m128d Squares(Reg d, __m128d weight) {
    const __m128d v = _mm_cvtepi32_pd(d);
    return _mm_mul_pd(_mm_mul_pd(v, v), weight);
  }
  // All ones in the lanes of every pixel whose sum is above the bound.
  template <int32_t C>
  static Reg NoMatch16(Reg s, const int32_t* key32, const double* weight64, double bound) {
    const Reg zero = _mm_setzero_si128();
    const Reg key = _mm_load_si128(reinterpret_cast<const Reg*>(key32));
    const Reg dLo = _mm_sub_epi32(_mm_unpacklo_epi16(s, zero), key);
    const Reg dHi = _mm_sub_epi32(_mm_unpackhi_epi16(s, zero), key);
    const __m128d w01 = _mm_load_pd(weight64), w23 = _mm_load_pd(weight64 + 2);
    const __m128d limit = _mm_set1_pd(bound);
    const auto upper = [](Reg d) { return _mm_shuffle_epi32(d, _MM_SHUFFLE(3, 2, 3, 2)); };
    if constexpr (C == 4) {
      // One pixel per half: (p0 c0 + c2, p0 c1 + c3) and the same for p1, then added across.
      const __m128d a0 = _mm_add_pd(Squares(dLo, w01), Squares(upper(dLo), w23));
      const __m128d a1 = _mm_add_pd(Squares(dHi, w01), Squares(upper(dHi), w23));
      const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(a0, a1), _mm_unpackhi_pd(a0, a1));
      return _mm_castpd_si128(_mm_cmpgt_pd(sums, limit));
    } else {
      const auto sums = [&](Reg d) {
        const __m128d a0 = Squares(d, w01), a1 = Squares(upper(d), w01);
        return _mm_cmpgt_pd(_mm_add_pd(_mm_unpacklo_pd(a0, a1), _mm_unpackhi_pd(a0, a1)), limit);
      };
      // Each pixel's answer fills a double lane; its two positions need a 32-bit lane.
      return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(sums(dLo)), _mm_castpd_ps(sums(dHi)),
                                             _MM_SHUFFLE(2, 0, 2, 0)));
    }
  }
};

#include "effects/replace_color/replace_color_simd.inl"

}  // namespace

const ReplaceRowForms kReplaceRowForms = {&RowFor};

}  // namespace rawfx::sse2

#elif RAWFX_X86
#error "replace_color_sse2.cpp is compiled for SSE2: the x86 baseline"
#endif
