// The row-at-once path for AVX-512 (F and BW: byte and word lanes in 512-bit registers). Only
// this file is compiled with those sets, and its code runs only where CpuHasAvx512Bw() says
// so; the choice is rank order's own (RankForm), not a VectorIsa, so no other effect's
// dispatcher meets a set it has no form for.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/cpu_features.h"

#if RAWFX_X86 && defined(__AVX512BW__)
#include <immintrin.h>

namespace rawfx::avx512 {
namespace {

// A kept-channel pattern lives in a mask register; Select takes it as the lanes' top bits
// of a vector so that the .inl sees one register type.
struct U8 {
  using Reg = __m512i;
  using Value = uint8_t;
  static constexpr int32_t kLanes = 64;
  static Reg Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, Reg v) { _mm512_storeu_si512(p, v); }
  static void Stream(uint8_t* p, Reg v) { _mm512_stream_si512(reinterpret_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  static Reg Min(Reg a, Reg b) { return _mm512_min_epu8(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm512_max_epu8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), b, a);
  }
  static Reg LaneMask(int32_t channels, int32_t channel) {
    alignas(64) uint8_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFF : 0;
    return _mm512_loadu_si512(lanes);
  }
};

struct U16 {
  using Reg = __m512i;
  using Value = uint16_t;
  static constexpr int32_t kLanes = 32;
  static Reg Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, Reg v) { _mm512_storeu_si512(p, v); }
  static void Stream(uint8_t* p, Reg v) { _mm512_stream_si512(reinterpret_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  static Reg Min(Reg a, Reg b) { return _mm512_min_epu16(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm512_max_epu16(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), b, a);
  }
  static Reg LaneMask(int32_t channels, int32_t channel) {
    alignas(64) uint16_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFFFF : 0;
    return _mm512_loadu_si512(lanes);
  }
};

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

int32_t FilterRow8(const VectorRow& row) { return FilterRow<U8>(row); }
int32_t FilterRow16(const VectorRow& row) { return FilterRow<U16>(row); }

}  // namespace rawfx::avx512

#elif RAWFX_X86
#error "rank_order_avx512.cpp is compiled with -mavx512bw (effects/rank_order/CMakeLists.txt)"
#endif
