// The row-at-once path for SSE2, the baseline of every x86 build.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/cpu_features.h"

#if RAWFX_X86
#include <emmintrin.h>

namespace rawfx::sse2 {
namespace {

// Supplies the row template with vector operations on sixteen unsigned bytes; SSE2 has unsigned
// byte min and max, so values need no conversion.
struct U8 {
  using Reg = __m128i;
  using Value = uint8_t;
  static constexpr int32_t kLanes = 16;
  static Reg Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Reg*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<Reg*>(p), v); }
  // The address must be a multiple of 16, or the instruction faults; Store takes any address.
  static void Stream(uint8_t* p, Reg v) { _mm_stream_si128(reinterpret_cast<Reg*>(p), v); }
  // Streamed stores are weakly ordered, so a fence must follow them before another thread is told
  // the row is done.
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  static Reg Min(Reg a, Reg b) { return _mm_min_epu8(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm_max_epu8(a, b); }
  // Works bit by bit, so each mask lane must be all ones (takes a) or all zeros (takes b).
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  // With 4 channels and channel 3, lanes 3, 7, 11 and 15 are set. The pattern assumes lane 0 holds
  // channel 0; a channel number at or above the count gives an empty mask.
  static Reg LaneMask(int32_t channels, int32_t channel) {
    alignas(16) uint8_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFF : 0;
    return Load(lanes);
  }
};

// SSE2 compares 16-bit lanes only as signed values. Flipping the top bit on the way in and
// out maps unsigned order onto signed order, and min, max and select commute with the flip.
struct U16 {
  using Reg = __m128i;
  using Value = uint16_t;
  static constexpr int32_t kLanes = 8;
  // For example 0 becomes -32768 and 0xFFFF becomes 32767, so the order holds.
  static Reg Flip() { return _mm_set1_epi16(static_cast<int16_t>(0x8000)); }
  static Reg Load(const uint8_t* p) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const Reg*>(p)), Flip());
  }
  static void Store(uint8_t* p, Reg v) {
    _mm_storeu_si128(reinterpret_cast<Reg*>(p), _mm_xor_si128(v, Flip()));
  }
  static void Stream(uint8_t* p, Reg v) {
    _mm_stream_si128(reinterpret_cast<Reg*>(p), _mm_xor_si128(v, Flip()));
  }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  static Reg Min(Reg a, Reg b) { return _mm_min_epi16(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm_max_epi16(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static Reg LaneMask(int32_t channels, int32_t channel) {
    alignas(16) uint16_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFFFF : 0;
    // Not read through Load, whose flip would turn 0xFFFF into 0x7FFF and 0 into 0x8000 and spoil
    // Select.
    return _mm_load_si128(reinterpret_cast<const Reg*>(lanes));
  }
};

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

int32_t FilterRow8(const VectorRow& row) { return FilterRow<U8>(row); }
int32_t FilterRow16(const VectorRow& row) { return FilterRow<U16>(row); }

}  // namespace rawfx::sse2

#endif  // RAWFX_X86
