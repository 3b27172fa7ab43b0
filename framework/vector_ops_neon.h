// The shared vocabulary of vector operations for NEON, the names of framework/vector_ops_sse2.h
// over 128-bit registers, as far as the NEON paths use them. NEON types its registers by lane,
// so Bytes and Words each carry their own. Include it only in a file compiled for ARM64
// (framework/isa_target.h): its functions live in an unnamed namespace, so each file keeps its
// own copy.
#pragma once

#include "framework/isa_target.h"

#if !RAWFX_BUILDING_NEON
#error "framework/vector_ops_neon.h is for files compiled for ARM64"
#endif

#include <arm_neon.h>

#include <cstdint>

namespace rawfx::neon {
namespace {

// No streaming store or prefetch is exposed portably: Stream stores, Fence and Prefetch do
// nothing, which writes the same bytes.
struct Bytes {
  using Reg = uint8x16_t;
  using Value = uint8_t;
  static constexpr int32_t kBytes = 16;
  static constexpr int32_t kLanes = 16;
  static Reg Load(const void* p) { return vld1q_u8(static_cast<const uint8_t*>(p)); }
  static void Store(void* p, Reg v) { vst1q_u8(static_cast<uint8_t*>(p), v); }
  static void Stream(void* p, Reg v) { Store(p, v); }
  static void Fence() {}
  static void Prefetch(const void*) {}
  static Reg Min(Reg a, Reg b) { return vminq_u8(a, b); }
  static Reg Max(Reg a, Reg b) { return vmaxq_u8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) { return vbslq_u8(mask, a, b); }
};

// Values are loaded from bytes: rows of 16-bit samples need not be 2-byte aligned.
struct Words {
  using Reg = uint16x8_t;
  using Value = uint16_t;
  static constexpr int32_t kBytes = 16;
  static constexpr int32_t kLanes = 8;
  static Reg Load(const void* p) {
    return vreinterpretq_u16_u8(vld1q_u8(static_cast<const uint8_t*>(p)));
  }
  static void Store(void* p, Reg v) { vst1q_u8(static_cast<uint8_t*>(p), vreinterpretq_u8_u16(v)); }
  static void Stream(void* p, Reg v) { Store(p, v); }
  static void Fence() {}
  static void Prefetch(const void*) {}
  static Reg Min(Reg a, Reg b) { return vminq_u16(a, b); }
  static Reg Max(Reg a, Reg b) { return vmaxq_u16(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) { return vbslq_u16(mask, a, b); }
};

}  // namespace
}  // namespace rawfx::neon
