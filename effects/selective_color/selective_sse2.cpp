// The vector path for SSE2, the baseline of every x86 build: four pixels per vector, channels
// gathered and scattered one pixel at a time.
#include <cstring>

#include "effects/selective_color/selective_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_SSE2
#include "framework/vector_ops_sse2.h"

namespace rawfx::sse2 {
namespace {

// The copy through memcpy lets a 16-bit sample sit at an odd address. Either width is
// zero-extended, so lanes hold 0 to 255 or 0 to 65535.
template <int kBytes>
int32_t Sample(const uint8_t* p) {
  if constexpr (kBytes == 1) {
    return *p;
  } else {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
}

// The SSE2 operations that the rows from selective_simd.inl build on, so V must be defined before
// that include. A D holds two lanes, so four pixels in double precision travel as a lo and hi
// pair. Comparisons give all-ones or all-zero lanes.
struct V : Vector {
  using I = Reg;
  using F = __m128;
  using D = __m128d;
  static constexpr int32_t kLanes = 4;
  static constexpr bool kShuffles = false;

  static F SetF(float v) { return _mm_set1_ps(v); }
  static D SetD(double v) { return _mm_set1_pd(v); }
  static I Lanes() { return _mm_setr_epi32(0, 1, 2, 3); }

  static F ToF(I v) { return _mm_cvtepi32_ps(v); }
  static I TruncF(F v) { return _mm_cvttps_epi32(v); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static I CmpLeF(F a, F b) { return _mm_castps_si128(_mm_cmple_ps(a, b)); }

  static D ToDLo(I v) { return _mm_cvtepi32_pd(v); }
  // The conversion reads only the low two lanes, so the upper two are moved down first.
  static D ToDHi(I v) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)); }
  static D AddD(D a, D b) { return _mm_add_pd(a, b); }
  static D SubD(D a, D b) { return _mm_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm_mul_pd(a, b); }
  static D CmpLeD(D a, D b) { return _mm_cmple_pd(a, b); }
  static D AndD(D a, D b) { return _mm_and_pd(a, b); }
  static D OrD(D a, D b) { return _mm_or_pd(a, b); }
  // Both halves of a 64-bit mask are equal, so the low half of each is enough: lanes come out as
  // lo0, lo1, hi0, hi1.
  static I MasksFromD(D lo, D hi) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  // Doubles each 32-bit mask to 64 bits, undoing MasksFromD.
  static D MaskToDLo(I m) { return _mm_castsi128_pd(_mm_unpacklo_epi32(m, m)); }
  static D MaskToDHi(I m) { return _mm_castsi128_pd(_mm_unpackhi_epi32(m, m)); }
  static I TruncD(D lo, D hi) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
  }
  static F ToFFromD(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }

  // SSE2 has no 32-bit low multiply, so lanes 0 and 2 and then 1 and 3 are multiplied to 64 bits
  // and their low halves interleaved. Those halves are the same for signed values: -3 * 5 gives
  // 21474836465, whose low 32 bits are -15.
  static I MulLo32(I a, I b) {
    const I even = _mm_mul_epu32(a, b);
    const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  // table[index] for each lane.
  static I Lookup(const int32_t* table, I index) {
    // Indices go through memory and are not range-checked, so each must lie inside the table.
    alignas(16) int32_t at[4];
    StoreAligned(at, index);
    return _mm_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
  }
  // The sample at offset `at` of each of the vector's pixels.
  template <int kBytes>
  static I Gather(const uint8_t* p, intptr_t step, int32_t at) {
    return _mm_setr_epi32(Sample<kBytes>(p + 0 * step + at), Sample<kBytes>(p + 1 * step + at),
                          Sample<kBytes>(p + 2 * step + at), Sample<kBytes>(p + 3 * step + at));
  }
  // Lanes holding 0 to 255, one byte each.
  static void StoreBytes(uint8_t* p, I v) {
    // Within 0 to 255 neither pack saturates. Only the low four bytes are stored, so p needs no
    // alignment.
    const I bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &word, 4);
  }
  // These rows never stream (they shuffle no stores), so there is nothing to order.
  static void Fence() {}
  // An empty body that leaves the output registers unset; callers must go by kShuffles.
  template <int kBytes>
  static void LoadShuffled(const VectorPlan&, const uint8_t*, I*) {}
  template <int kBytes>
  static void StoreShuffled(const VectorPlan&, uint8_t*, const I*) {}
};

#include "effects/selective_color/selective_simd.inl"

}  // namespace

// Initialised by position, so the order must match VectorRowFns; the template argument is the
// bytes per sample.
const VectorRowFns kVectorRowFns = {V::kLanes,        V::kShuffles, &SelectiveRow<1>,
                                    &SelectiveRow<2>, &MaskRow<1>,  &MaskRow<2>};

}  // namespace rawfx::sse2

#elif RAWFX_X86
#error "selective_sse2.cpp is compiled for SSE2: the x86 baseline"
#endif
