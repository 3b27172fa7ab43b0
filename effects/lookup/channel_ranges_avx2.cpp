// The range kernels for AVX2, compiled with -mavx2 and run only where the processor has it.
#include <cstring>

#include "effects/lookup/channel_ranges_simd.h"
#include "framework/cpu_features.h"

#if RAWFX_X86
#include <immintrin.h>

namespace rawfx::avx2 {
namespace {

// The lane operations RangeGroupsOf is instantiated with for 8-bit samples; U16 offers the same
// names, so one kernel template can serve both widths.
struct U8 {
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;
  // The unaligned load lets a row start at any address.
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
  static Reg Min(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
  // All bits set is 255 in each byte, the neutral start for a minimum: min(255, 37) is 37.
  static Reg Highest() { return _mm256_set1_epi8(-1); }
  static Reg Lowest() { return _mm256_setzero_si256(); }
};

struct U16 {  // AVX2 compares unsigned 16-bit lanes directly
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p)); }
  static void Store(uint16_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
  static Reg Min(Reg a, Reg b) { return _mm256_min_epu16(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm256_max_epu16(a, b); }
  // Setting every byte to 0xFF makes each 16-bit lane 65535, the largest unsigned value, so the
  // byte-wise set is right here too.
  static Reg Highest() { return _mm256_set1_epi8(-1); }
  static Reg Lowest() { return _mm256_setzero_si256(); }
};

#include "effects/lookup/channel_ranges_simd.inl"

}  // namespace

RangeGroupsFn RangeGroups(int32_t sampleBytes, int32_t groupBytes) {
  return RangeGroupsOf<U8, U16>(sampleBytes, groupBytes);
}

}  // namespace rawfx::avx2

#else

namespace rawfx::avx2 {
// Keeps RangeGroupsFor linking on other processors, where it passes this null on.
RangeGroupsFn RangeGroups(int32_t, int32_t) { return nullptr; }
}  // namespace rawfx::avx2

#endif
