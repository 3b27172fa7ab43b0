// The row-at-once path for SSE2, the baseline of every x86 build.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/isa_target.h"

#if RAWFX_BUILDING_SSE2
#include "framework/vector_ops_sse2.h"

namespace rawfx::sse2 {
namespace {

using U8 = Bytes;

// SSE2 compares 16-bit lanes only as signed values. Flipping the top bit on the way in and
// out maps unsigned order onto signed order, and min, max and select commute with the flip.
struct U16 : Vector {
  using Value = uint16_t;
  static constexpr int32_t kLanes = 8;
  static Reg Flip() { return _mm_set1_epi16(static_cast<int16_t>(0x8000)); }
  static Reg Load(const uint8_t* p) { return Xor(Vector::Load(p), Flip()); }
  static Reg LoadBits(const void* p) { return Vector::Load(p); }
  static void Store(uint8_t* p, Reg v) { Vector::Store(p, Xor(v, Flip())); }
  static void Stream(uint8_t* p, Reg v) { Vector::Stream(p, Xor(v, Flip())); }
  static Reg Min(Reg a, Reg b) { return _mm_min_epi16(a, b); }
  static Reg Max(Reg a, Reg b) { return _mm_max_epi16(a, b); }
};

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

const RankRowForms kRankRowForms = {&FilterRow<U8>, &FilterRow<U16>};

}  // namespace rawfx::sse2

#elif RAWFX_X86
#error "rank_order_sse2.cpp is compiled for SSE2: the x86 baseline"
#endif
