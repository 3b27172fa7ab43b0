// The vector path for SSE2, the baseline of every x86 build: four pixels per vector, channels
// gathered and scattered one pixel at a time.
#include <cstring>

#include "effects/selective_color/selective_simd.h"
#include "framework/cpu_features.h"

#if RAWFX_X86
#include <emmintrin.h>

namespace rawfx::sse2 {
namespace {

// Wraps SSE2 intrinsics in the static operations of V, the vocabulary for the row templates
// included after it, and publishes the four row functions through kRowFns. Samples are widened to
// int32 lanes, and comparisons give lanes of all ones or all zeros, the form that Select takes. A
// register holds only two doubles, so double-precision work splits a vector into a Lo and a Hi
// half and joins them again with MasksFromD, TruncD or ToFFromD.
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

struct V {
  using I = __m128i;
  using F = __m128;
  using D = __m128d;
  static constexpr int32_t kLanes = 4;
  static constexpr bool kShuffles = false;

  // Aligned access: p must be a multiple of 16, or the load faults; StoreI has the same rule.
  static I LoadI(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const I*>(p)); }
  static void StoreI(int32_t* p, I v) { _mm_store_si128(reinterpret_cast<I*>(p), v); }
  static I SetI(int32_t v) { return _mm_set1_epi32(v); }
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
  // The conversion reads only the two low lanes, so lanes 2 and 3 are moved down first.
  static D ToDHi(I v) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)); }
  static D AddD(D a, D b) { return _mm_add_pd(a, b); }
  static D SubD(D a, D b) { return _mm_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm_mul_pd(a, b); }
  static D CmpLeD(D a, D b) { return _mm_cmple_pd(a, b); }
  static D AndD(D a, D b) { return _mm_and_pd(a, b); }
  static D OrD(D a, D b) { return _mm_or_pd(a, b); }
  // Takes the low 32 bits of each double, lanes 0 and 1 from lo, 2 and 3 from hi. That is enough
  // only because both halves of a comparison result are equal.
  static I MasksFromD(D lo, D hi) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static D MaskToDLo(I m) { return _mm_castsi128_pd(_mm_unpacklo_epi32(m, m)); }
  static D MaskToDHi(I m) { return _mm_castsi128_pd(_mm_unpackhi_epi32(m, m)); }
  static I TruncD(D lo, D hi) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
  }
  static F ToFFromD(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }

  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I Select(I mask, I a, I b) { return Or(And(mask, a), AndNot(mask, b)); }
  static I CmpGtI(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I CmpEqI(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
  static I SubI(I a, I b) { return _mm_sub_epi32(a, b); }
  // Lanes below 2^16 whose products stay below 2^16: the 16-bit multiply is exact.
  static I Mul16(I a, I b) { return _mm_mullo_epi16(a, b); }
  // SSE2 has no 32-bit low multiply. Lanes 0 and 2 are multiplied as they stand, lanes 1 and 3
  // after a shift down; the low halves of the 64-bit products are then interleaved back to order
  // 0, 1, 2, 3. Those low halves are the same for signed and unsigned input.
  static I MulLo32(I a, I b) {
    const I even = _mm_mul_epu32(a, b);
    const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  // table[index] for each lane.
  static I Lookup(const int32_t* table, I index) {
    // StoreI needs the 16-byte alignment. The indexes are not range-checked.
    alignas(16) int32_t at[4];
    StoreI(at, index);
    return _mm_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
  }
  // The sample at offset `at` of each of the vector's pixels.
  template <int kBytes>
  static I Gather(const uint8_t* p, intptr_t step, int32_t at) {
    return _mm_setr_epi32(Sample<kBytes>(p + 0 * step + at), Sample<kBytes>(p + 1 * step + at),
                          Sample<kBytes>(p + 2 * step + at), Sample<kBytes>(p + 3 * step + at));
  }
  // Pairs of signed 16-bit values multiplied and added into each 32-bit lane.
  static I MaddI16(I a, I b) { return _mm_madd_epi16(a, b); }
  template <int kBits>
  static I SllI(I v) {
    return _mm_slli_epi32(v, kBits);
  }
  template <int kBits>
  static I SrlI(I v) {
    return _mm_srli_epi32(v, kBits);
  }
  static bool AnySet(I v) { return _mm_movemask_epi8(v) != 0; }
  static bool AllSet(I v) { return _mm_movemask_epi8(v) == 0xFFFF; }
  // Lanes holding 0 to 255, one byte each.
  static void StoreBytes(uint8_t* p, I v) {
    // Both packs saturate, so 0 to 255 pass unchanged, but a mask lane of -1 would become 0, not
    // 255.
    const I bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &word, 4);
  }
  static void Fence() {}
  // Empty, leaving the output lanes unwritten, so kShuffles must stay false here.
  template <int kBytes>
  static void LoadShuffled(const VectorPlan&, const uint8_t*, I*) {}
  template <int kBytes>
  static void StoreShuffled(const VectorPlan&, uint8_t*, const I*) {}
};

#include "effects/selective_color/selective_simd.inl"

}  // namespace

// The order must follow the fields of VectorRowFns: all four share one type, so a swap would still
// compile.
const VectorRowFns kRowFns = {&SelectiveRow<1>, &SelectiveRow<2>, &MaskRow<1>, &MaskRow<2>};

}  // namespace rawfx::sse2

#endif  // RAWFX_X86
