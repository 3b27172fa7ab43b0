// The shared vocabulary of vector operations for SSE2: one name per operation, used by every
// fast path's SSE2 file (each adds only what its computation alone needs). Include it only in a
// file compiled for SSE2 (framework/isa_target.h): its functions live in an unnamed namespace,
// so each file keeps its own copy, compiled with its own flags.
//   Vector: the 128-bit register as bits and integer lanes of 8, 16 and 32 bits.
//   Bytes:  Vector with unsigned 8-bit lanes (Value, kLanes, Min, Max).
// SSE2 has no unsigned 16-bit minimum or maximum; the paths that need them flip the top bit.
#pragma once

#include "framework/isa_target.h"

#if !RAWFX_BUILDING_SSE2
#error "framework/vector_ops_sse2.h is for files compiled for SSE2"
#endif

#include <emmintrin.h>

#include <cstdint>

namespace rawfx::sse2 {
namespace {

struct Vector {
  using Reg = __m128i;
  static constexpr int32_t kBytes = 16;

  static Reg Load(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
  static Reg LoadAligned(const void* p) { return _mm_load_si128(static_cast<const Reg*>(p)); }
  static void Store(void* p, Reg v) { _mm_storeu_si128(static_cast<Reg*>(p), v); }
  static void StoreAligned(void* p, Reg v) { _mm_store_si128(static_cast<Reg*>(p), v); }
  // Past the caches; an aligned address. Fence() orders such stores before later ones.
  static void Stream(void* p, Reg v) { _mm_stream_si128(static_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  static Reg Zero() { return _mm_setzero_si128(); }
  static Reg Ones() { return _mm_set1_epi32(-1); }
  static Reg Set16(int16_t v) { return _mm_set1_epi16(v); }
  static Reg Set32(int32_t v) { return _mm_set1_epi32(v); }

  static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }  // ~a & b
  // a where the mask's bits are set, b elsewhere (masks are whole lanes of ones or zeros).
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static bool AnySet(Reg v) { return _mm_movemask_epi8(v) != 0; }
  static bool AllSet(Reg v) { return _mm_movemask_epi8(v) == 0xFFFF; }

  static Reg AddsU8(Reg a, Reg b) { return _mm_adds_epu8(a, b); }
  static Reg SubsU8(Reg a, Reg b) { return _mm_subs_epu8(a, b); }
  static Reg MinU8(Reg a, Reg b) { return _mm_min_epu8(a, b); }
  static Reg MaxU8(Reg a, Reg b) { return _mm_max_epu8(a, b); }
  static Reg CmpEq8(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm_unpackhi_epi8(a, b); }

  static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
  static Reg AddsU16(Reg a, Reg b) { return _mm_adds_epu16(a, b); }
  static Reg SubsU16(Reg a, Reg b) { return _mm_subs_epu16(a, b); }
  static Reg CmpEq16(Reg a, Reg b) { return _mm_cmpeq_epi16(a, b); }
  static Reg Mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
  static Reg MulhiU16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
  // Pairs of signed 16-bit values multiplied and added into each 32-bit lane.
  static Reg Madd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
  template <int kBits>
  static Reg ShiftRight16(Reg v) {
    return _mm_srli_epi16(v, kBits);
  }
  static Reg PackS16(Reg a, Reg b) { return _mm_packs_epi16(a, b); }
  static Reg PackUS16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }

  static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
  static Reg Sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
  static Reg CmpEq32(Reg a, Reg b) { return _mm_cmpeq_epi32(a, b); }
  static Reg CmpGt32(Reg a, Reg b) { return _mm_cmpgt_epi32(a, b); }
  template <int kBits>
  static Reg ShiftLeft32(Reg v) {
    return _mm_slli_epi32(v, kBits);
  }
  template <int kBits>
  static Reg ShiftRight32(Reg v) {
    return _mm_srli_epi32(v, kBits);
  }
};

struct Bytes : Vector {
  using Value = uint8_t;
  static constexpr int32_t kLanes = kBytes;
  static Reg Min(Reg a, Reg b) { return MinU8(a, b); }
  static Reg Max(Reg a, Reg b) { return MaxU8(a, b); }
};

}  // namespace
}  // namespace rawfx::sse2
