// The shared vocabulary of vector operations for AVX2, the same names as
// framework/vector_ops_sse2.h over 256-bit registers. Include it only in a file compiled for
// AVX2 (framework/isa_target.h): its functions live in an unnamed namespace, so each file keeps
// its own copy, compiled with its own flags.
//   Vector: the 256-bit register as bits and integer lanes of 8, 16 and 32 bits.
//   Bytes, Words: Vector with unsigned 8-bit and 16-bit lanes (Value, kLanes, Min, Max).
// The 8-, 16- and 32-bit operations that cross lanes (unpack, pack, shuffle) work within each
// 128-bit half, as AVX2 does.
#pragma once

#include "framework/isa_target.h"

#if !RAWFX_BUILDING_AVX2
#error "framework/vector_ops_avx2.h is for files compiled for AVX2"
#endif

#include <immintrin.h>

#include <cstdint>

namespace rawfx::avx2 {
namespace {

struct Vector {
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;

  static Reg Load(const void* p) { return _mm256_loadu_si256(static_cast<const Reg*>(p)); }
  static Reg LoadAligned(const void* p) { return _mm256_load_si256(static_cast<const Reg*>(p)); }
  static void Store(void* p, Reg v) { _mm256_storeu_si256(static_cast<Reg*>(p), v); }
  static void StoreAligned(void* p, Reg v) { _mm256_store_si256(static_cast<Reg*>(p), v); }
  static void Stream(void* p, Reg v) { _mm256_stream_si256(static_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  static Reg Zero() { return _mm256_setzero_si256(); }
  static Reg Ones() { return _mm256_set1_epi32(-1); }
  static Reg Set16(int16_t v) { return _mm256_set1_epi16(v); }
  static Reg Set32(int32_t v) { return _mm256_set1_epi32(v); }

  static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  // a where the mask's bytes have their top bit set, b elsewhere.
  static Reg Select(Reg mask, Reg a, Reg b) { return _mm256_blendv_epi8(b, a, mask); }
  static bool AnySet(Reg v) { return _mm256_movemask_epi8(v) != 0; }
  static bool AllSet(Reg v) { return _mm256_movemask_epi8(v) == -1; }

  static Reg AddsU8(Reg a, Reg b) { return _mm256_adds_epu8(a, b); }
  static Reg SubsU8(Reg a, Reg b) { return _mm256_subs_epu8(a, b); }
  static Reg MinU8(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
  static Reg MaxU8(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
  static Reg CmpEq8(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm256_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm256_unpackhi_epi8(a, b); }

  static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  static Reg AddsU16(Reg a, Reg b) { return _mm256_adds_epu16(a, b); }
  static Reg SubsU16(Reg a, Reg b) { return _mm256_subs_epu16(a, b); }
  static Reg MinU16(Reg a, Reg b) { return _mm256_min_epu16(a, b); }
  static Reg MaxU16(Reg a, Reg b) { return _mm256_max_epu16(a, b); }
  static Reg CmpEq16(Reg a, Reg b) { return _mm256_cmpeq_epi16(a, b); }
  static Reg Mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
  static Reg MulhiU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
  // Pairs of signed 16-bit values multiplied and added into each 32-bit lane.
  static Reg Madd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
  template <int kBits>
  static Reg ShiftRight16(Reg v) {
    return _mm256_srli_epi16(v, kBits);
  }
  static Reg PackS16(Reg a, Reg b) { return _mm256_packs_epi16(a, b); }
  static Reg PackUS16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }

  static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
  static Reg Sub32(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
  static Reg CmpEq32(Reg a, Reg b) { return _mm256_cmpeq_epi32(a, b); }
  static Reg CmpGt32(Reg a, Reg b) { return _mm256_cmpgt_epi32(a, b); }
  template <int kBits>
  static Reg ShiftLeft32(Reg v) {
    return _mm256_slli_epi32(v, kBits);
  }
  template <int kBits>
  static Reg ShiftRight32(Reg v) {
    return _mm256_srli_epi32(v, kBits);
  }
};

struct Bytes : Vector {
  using Value = uint8_t;
  static constexpr int32_t kLanes = kBytes;
  static Reg Min(Reg a, Reg b) { return MinU8(a, b); }
  static Reg Max(Reg a, Reg b) { return MaxU8(a, b); }
};

struct Words : Vector {
  using Value = uint16_t;
  static constexpr int32_t kLanes = kBytes / 2;
  static Reg Min(Reg a, Reg b) { return MinU16(a, b); }
  static Reg Max(Reg a, Reg b) { return MaxU16(a, b); }
};

}  // namespace
}  // namespace rawfx::avx2
