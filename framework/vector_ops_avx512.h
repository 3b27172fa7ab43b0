// The shared vocabulary of vector operations for AVX-512 (F and BW), the names of
// framework/vector_ops_sse2.h over 512-bit registers, as far as the 512-bit paths use them.
// Include it only in a file compiled for AVX-512 BW (framework/isa_target.h): its functions live
// in an unnamed namespace, so each file keeps its own copy, compiled with its own flags.
#pragma once

#include "framework/isa_target.h"

#if !RAWFX_BUILDING_AVX512BW
#error "framework/vector_ops_avx512.h is for files compiled for AVX-512 BW"
#endif

#include <immintrin.h>

#include <cstdint>

namespace rawfx::avx512bw {
namespace {

struct Vector {
  using Reg = __m512i;
  static constexpr int32_t kBytes = 64;

  static Reg Load(const void* p) { return _mm512_loadu_si512(p); }
  static void Store(void* p, Reg v) { _mm512_storeu_si512(p, v); }
  static void Stream(void* p, Reg v) { _mm512_stream_si512(static_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  static Reg Zero() { return _mm512_setzero_si512(); }
  static Reg Ones() { return _mm512_set1_epi32(-1); }
  // Masks live in mask registers; Select takes them as the top bits of a vector's bytes so that
  // the code written over every set sees one register type.
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), b, a);
  }
};

struct Bytes : Vector {
  using Value = uint8_t;
  static constexpr int32_t kLanes = kBytes;
  static Reg Min(Reg a, Reg b) { return _mm512_min_epu8(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm512_max_epu8(a, b); }
};

struct Words : Vector {
  using Value = uint16_t;
  static constexpr int32_t kLanes = kBytes / 2;
  static Reg Min(Reg a, Reg b) { return _mm512_min_epu16(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm512_max_epu16(a, b); }
};

}  // namespace
}  // namespace rawfx::avx512bw
