// The vector path for AVX2: eight pixels per vector, the channels of the usual layouts moved
// in and out of lanes by byte shuffles. Only this file is compiled with -mavx2, and its code
// runs only where the processor reports AVX2.
#include <cstring>

#include "effects/selective_color/selective_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_AVX2
#include "framework/vector_ops_avx2.h"

namespace rawfx::avx2 {
namespace {

// Eight-lane AVX2 operations for the row templates instantiated at the end and published in
// kVectorRowFns. Each channel travels as a vector of 32-bit lanes, one pixel per lane, filled by
// Gather or by LoadShuffled. Work in double precision splits such a vector into its low and high
// four pixels and joins the halves again in pixel order. Results leave through StoreBytes or
// StoreShuffled; streamed blocks also need Fence before another thread relies on them.
template <int kBytes>
int32_t Sample(const uint8_t* p) {
  if constexpr (kBytes == 1) {
    return *p;
  } else {
    uint16_t v;
    // Copied rather than dereferenced, so p needs no 2-byte alignment.
    std::memcpy(&v, p, 2);
    return v;
  }
}

struct V : Vector {
  using I = Reg;
  using F = __m256;
  using D = __m256d;
  static constexpr int32_t kLanes = 8;
  static constexpr bool kShuffles = true;

  static F SetF(float v) { return _mm256_set1_ps(v); }
  static D SetD(double v) { return _mm256_set1_pd(v); }
  static I Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

  static F ToF(I v) { return _mm256_cvtepi32_ps(v); }
  // Cuts towards zero: 1.9 gives 1 and -1.9 gives -1. A value outside int32 gives 0x80000000.
  static I TruncF(F v) { return _mm256_cvttps_epi32(v); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  // Operand order matters for NaN: Min and Max both return b when either operand is NaN.
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static I CmpLeF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LE_OQ)); }

  static D ToDLo(I v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
  static D ToDHi(I v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }
  static D AddD(D a, D b) { return _mm256_add_pd(a, b); }
  static D SubD(D a, D b) { return _mm256_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
  static D CmpLeD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static D AndD(D a, D b) { return _mm256_and_pd(a, b); }
  static D OrD(D a, D b) { return _mm256_or_pd(a, b); }
  // The low halves of the 64-bit masks, back in pixel order.
  static I MasksFromD(D lo, D hi) {
    // The shuffle works inside each 128-bit half, so the pairs come out as pixels 01, 45, 23, 67;
    // the permute swaps the middle two to give 01, 23, 45, 67.
    const __m256 pairs =
        _mm256_shuffle_ps(_mm256_castpd_ps(lo), _mm256_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(pairs), _MM_SHUFFLE(3, 1, 2, 0));
  }
  // Sign extension turns a 32-bit -1 into 64 set bits. Zero extension would clear the upper half,
  // and AndD would then lose a double's sign and exponent.
  static D MaskToDLo(I m) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(m)));
  }
  static D MaskToDHi(I m) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(m, 1)));
  }
  static I TruncD(D lo, D hi) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
  }
  static F ToFFromD(D lo, D hi) {
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
  }

  static I MulLo32(I a, I b) { return _mm256_mullo_epi32(a, b); }
  // table[index] for each lane.
  static I Lookup(const int32_t* table, I index) { return _mm256_i32gather_epi32(table, index, 4); }
  // The sample at offset `at` of each of the vector's pixels.
  template <int kBytes>
  static I Gather(const uint8_t* p, intptr_t step, int32_t at) {
    // Reads just kBytes per pixel, so unlike the block loads it touches nothing beyond the last
    // sample.
    return _mm256_setr_epi32(Sample<kBytes>(p + 0 * step + at), Sample<kBytes>(p + 1 * step + at),
                             Sample<kBytes>(p + 2 * step + at), Sample<kBytes>(p + 3 * step + at),
                             Sample<kBytes>(p + 4 * step + at), Sample<kBytes>(p + 5 * step + at),
                             Sample<kBytes>(p + 6 * step + at), Sample<kBytes>(p + 7 * step + at));
  }
  // Lanes holding 0 to 255, one byte each.
  static void StoreBytes(uint8_t* p, I v) {
    // Packing also stays inside each half, leaving pixels 0 to 3 in the low four bytes of one half
    // and 4 to 7 in those of the other. The second pack reads its words as signed: 300 would
    // saturate to 255, but 40000 would become 0.
    const I words = _mm256_packus_epi32(v, v);
    const I bytes = _mm256_packus_epi16(words, words);
    const int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(p, &lo, 4);
    std::memcpy(p + 4, &hi, 4);
  }

  static __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  template <bool kStream>
  static void Store16(uint8_t* p, __m128i v) {
    if constexpr (kStream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
  }
  // Streaming stores are weakly ordered, so this belongs after the last of them.
  static void Fence() { _mm_sfence(); }
  static I Blocks(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(lo)), Load16(hi), 1);
  }
  // The table must be 16-byte aligned for this load. Both halves get the same bytes because the
  // byte shuffle indexes within its own half.
  static I Control(const uint8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }

  // 8-bit: one block of four pixels per 128-bit half. 16-bit: blocks of two pixels, X holding
  // pixels 0, 1 | 4, 5 and Y pixels 2, 3 | 6, 7; their shuffles fill disjoint lanes.
  template <int kBytes>
  static void LoadShuffled(const VectorPlan& plan, const uint8_t* p, I* channel) {
    const intptr_t step = plan.srcStep;
    const int32_t channels = plan.hasAlpha ? 4 : 3;
    if constexpr (kBytes == 1) {
      // Each block reads 16 bytes whatever the step. With 3-byte pixels the second starts at 12
      // and ends at 28, though eight pixels fill only 24, so the caller must leave those extra
      // bytes readable.
      const I block = Blocks(p, p + 4 * step);
      for (int32_t c = 0; c < channels; ++c) {
        channel[c] = _mm256_shuffle_epi8(block, Control(plan.loadControl[c][0]));
      }
    } else {
      const I x = Blocks(p, p + 4 * step);
      const I y = Blocks(p + 2 * step, p + 6 * step);
      for (int32_t c = 0; c < channels; ++c) {
        channel[c] = Or(_mm256_shuffle_epi8(x, Control(plan.loadControl[c][0])),
                        _mm256_shuffle_epi8(y, Control(plan.loadControl[c][1])));
      }
    }
    for (int32_t c = channels; c < 4; ++c) channel[c] = Set32(0);
  }

  // The channel bytes of the winning channels over the bytes a block keeps; the blocks are
  // stored in address order, so where they overlap the later pixels' bytes stay.
  template <int kBytes>
  static void StoreShuffled(const VectorPlan& plan, uint8_t* p, const I* channel) {
    // Streaming requires every block address to be 16-byte aligned. From an aligned p, 4-byte
    // pixels put the second block at 16, while 3-byte pixels would put it at 12 and fault.
    if (plan.streamStores) return StoreShuffledAs<kBytes, true>(plan, p, channel);
    StoreShuffledAs<kBytes, false>(plan, p, channel);
  }
  template <int kBytes, bool kStream>
  static void StoreShuffledAs(const VectorPlan& plan, uint8_t* p, const I* channel) {
    const intptr_t step = plan.dstStep;
    const I keep = Control(plan.storeKeep);
    if constexpr (kBytes == 1) {
      // Both blocks are read before either is stored. The keep mask has to clear the bytes the
      // channels fill, since they are merged by OR; without kept bytes, whatever no winning
      // channel fills is written as zero.
      I block = plan.storeKeepsBytes ? And(Blocks(p, p + 4 * step), keep) : Set32(0);
      for (int32_t c = 0; c < 4; ++c) {
        if (plan.wins[c]) {
          block = Or(block, _mm256_shuffle_epi8(channel[c], Control(plan.storeControl[c][0])));
        }
      }
      Store16<kStream>(p, _mm256_castsi256_si128(block));
      Store16<kStream>(p + 4 * step, _mm256_extracti128_si256(block, 1));
    } else {
      I x = plan.storeKeepsBytes ? And(Blocks(p, p + 4 * step), keep) : Set32(0);
      I y = plan.storeKeepsBytes ? And(Blocks(p + 2 * step, p + 6 * step), keep) : Set32(0);
      for (int32_t c = 0; c < 4; ++c) {
        if (plan.wins[c]) {
          x = Or(x, _mm256_shuffle_epi8(channel[c], Control(plan.storeControl[c][0])));
          y = Or(y, _mm256_shuffle_epi8(channel[c], Control(plan.storeControl[c][1])));
        }
      }
      // Halves of x and y alternate because the blocks start at pixels 0, 2, 4 and 6.
      Store16<kStream>(p, _mm256_castsi256_si128(x));
      Store16<kStream>(p + 2 * step, _mm256_castsi256_si128(y));
      Store16<kStream>(p + 4 * step, _mm256_extracti128_si256(x, 1));
      Store16<kStream>(p + 6 * step, _mm256_extracti128_si256(y, 1));
    }
  }
};

#include "effects/selective_color/selective_simd.inl"

}  // namespace

// Filled by position: the lane count, the shuffle flag, then each row function for 1-byte and
// 2-byte samples.
const VectorRowFns kVectorRowFns = {V::kLanes,        V::kShuffles, &SelectiveRow<1>,
                                    &SelectiveRow<2>, &MaskRow<1>,  &MaskRow<2>};

}  // namespace rawfx::avx2

#elif RAWFX_X86
#error "selective_avx2.cpp is compiled with the AVX2 flags: rawfx_isa_sources(avx2 ...)"
#endif
