// The row-at-once path for AVX2. Only this file is compiled with -mavx2, and its code runs
// only where the processor reports AVX2.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/cpu_features.h"

#if RAWFX_X86 && defined(__AVX2__)
#include <immintrin.h>

namespace rawfx::avx2 {
namespace {

// Byte-lane operations that FilterRow takes as its template parameter. U16 offers the same names,
// so one computation serves both depths.
struct U8 {
  using Reg = __m256i;
  using Value = uint8_t;
  static constexpr int32_t kLanes = 32;
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
  // Requires a 32-byte aligned address, unlike Load and Store, and faults without it. Its writes
  // are weakly ordered, which is why Fence exists.
  static void Stream(uint8_t* p, Reg v) { _mm256_stream_si256(reinterpret_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  static Reg Min(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
  // Takes a where the mask is set and b elsewhere; the intrinsic picks its second operand on a set
  // top bit, hence the swapped arguments.
  static Reg Select(Reg mask, Reg a, Reg b) { return _mm256_blendv_epi8(b, a, mask); }
  // With 4 channels and channel 3, lanes 3, 7, ... 31 are set. The pattern assumes lane 0 holds a
  // pixel's first channel: with 3 channels, lane 31 is channel 1, so the next register would start
  // at channel 2. A channel not below channels sets no lane. channels must not be 0.
  static Reg LaneMask(int32_t channels, int32_t channel) {
    alignas(32) uint8_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFF : 0;
    return _mm256_load_si256(reinterpret_cast<const Reg*>(lanes));
  }
};

struct U16 {
  using Reg = __m256i;
  using Value = uint16_t;
  static constexpr int32_t kLanes = 16;
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
  static void Stream(uint8_t* p, Reg v) { _mm256_stream_si256(reinterpret_cast<Reg*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static void Prefetch(const uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  static Reg Min(Reg a, Reg b) { return _mm256_min_epu16(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm256_max_epu16(a, b); }
  // A byte blend serves words because LaneMask sets both bytes of a lane alike.
  static Reg Select(Reg mask, Reg a, Reg b) { return _mm256_blendv_epi8(b, a, mask); }
  static Reg LaneMask(int32_t channels, int32_t channel) {
    alignas(32) uint16_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFFFF : 0;
    return _mm256_load_si256(reinterpret_cast<const Reg*>(lanes));
  }
};

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

// FilterRow is included inside the unnamed namespace, so this AVX2 instantiation stays local and
// the linker cannot merge it with another instruction set's.
int32_t FilterRow8(const VectorRow& row) { return FilterRow<U8>(row); }
int32_t FilterRow16(const VectorRow& row) { return FilterRow<U16>(row); }

}  // namespace rawfx::avx2

#elif RAWFX_X86
#error "rank_order_avx2.cpp is compiled with -mavx2 (effects/rank_order/CMakeLists.txt)"
#endif
