// The row-at-once path for NEON, part of every ARM64 processor. It is the SSE2 form's twin:
// the same computation (rank_order_simd.inl) over 128-bit registers, with unsigned 16-bit
// minimum and maximum of its own, so no sign flip.
#include "effects/rank_order/rank_order_simd.h"
#include "framework/cpu_features.h"

#if RAWFX_ARM64
#include <arm_neon.h>

namespace rawfx::neon {
namespace {

struct U8 {
  using Reg = uint8x16_t;
  using Value = uint8_t;
  static constexpr int32_t kLanes = 16;
  static Reg Load(const uint8_t* p) { return vld1q_u8(p); }
  static void Store(uint8_t* p, Reg v) { vst1q_u8(p, v); }
  // No streaming store exists that the compiler exposes portably; plain stores write the same.
  static void Stream(uint8_t* p, Reg v) { vst1q_u8(p, v); }
  static void Fence() {}
  static void Prefetch(const uint8_t*) {}
  static Reg Min(Reg a, Reg b) { return vminq_u8(a, b); }
  static Reg Max(Reg a, Reg b) { return vmaxq_u8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) { return vbslq_u8(mask, a, b); }
  static Reg LaneMask(int32_t channels, int32_t channel) {
    uint8_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFF : 0;
    return Load(lanes);
  }
};

// Values are loaded from bytes: rows of 16-bit samples need not be 2-byte aligned.
struct U16 {
  using Reg = uint16x8_t;
  using Value = uint16_t;
  static constexpr int32_t kLanes = 8;
  static Reg Load(const uint8_t* p) { return vreinterpretq_u16_u8(vld1q_u8(p)); }
  static void Store(uint8_t* p, Reg v) { vst1q_u8(p, vreinterpretq_u8_u16(v)); }
  static void Stream(uint8_t* p, Reg v) { Store(p, v); }
  static void Fence() {}
  static void Prefetch(const uint8_t*) {}
  static Reg Min(Reg a, Reg b) { return vminq_u16(a, b); }
  static Reg Max(Reg a, Reg b) { return vmaxq_u16(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) { return vbslq_u16(mask, a, b); }
  static Reg LaneMask(int32_t channels, int32_t channel) {
    uint16_t lanes[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) lanes[i] = i % channels == channel ? 0xFFFF : 0;
    return vld1q_u16(lanes);
  }
};

#include "effects/rank_order/rank_order_simd.inl"

}  // namespace

int32_t FilterRow8(const VectorRow& row) { return FilterRow<U8>(row); }
int32_t FilterRow16(const VectorRow& row) { return FilterRow<U16>(row); }

}  // namespace rawfx::neon

#endif  // RAWFX_ARM64
