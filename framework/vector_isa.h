// The instruction sets the fast paths are compiled for, in one enumeration, and which of them
// this processor runs. Each fast path compiles its vector code once per set (a per-set .cpp
// including the effect's .inl, built with rawfx_isa_sources in CMake) and lists the entry
// points of each set once, in a VectorDispatch (framework/vector_dispatch.h); its workers run
// the best form this processor runs, and its `...On(VectorIsa, ...)` entry points pin a set
// for the differential tests.
//
// Header-only, so that the companion's table application (the engine stand-in, which does
// not link the library) chooses among the same sets the same way.
#pragma once

#include <cstdint>

#if defined(__AVX2__) || defined(__AVX512F__)
// Only baseline code may see these inline functions (framework/isa_target.h says why).
#error "framework/vector_isa.h is included by a file compiled for a wider instruction set"
#endif

#include "framework/cpu_features.h"

namespace rawfx {

// In rank order within a processor family: a set runs everything the sets before it in its
// family run. kReference is the reference path: the specified per-pixel functions, one call
// per pixel, on every processor.
enum class VectorIsa : int32_t { kReference, kSse2, kAvx2, kAvx512Bw, kAvx512Vbmi, kNeon };

inline constexpr int32_t kVectorIsaCount = 6;
inline constexpr VectorIsa kEveryVectorIsa[kVectorIsaCount] = {
    VectorIsa::kReference, VectorIsa::kSse2,       VectorIsa::kAvx2,
    VectorIsa::kAvx512Bw,  VectorIsa::kAvx512Vbmi, VectorIsa::kNeon};

// The set below `isa` in its family (kReference below the first one).
constexpr VectorIsa NarrowerVectorIsa(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::kAvx512Vbmi:
      return VectorIsa::kAvx512Bw;
    case VectorIsa::kAvx512Bw:
      return VectorIsa::kAvx2;
    case VectorIsa::kAvx2:
      return VectorIsa::kSse2;
    default:
      return VectorIsa::kReference;
  }
}

constexpr const char* VectorIsaName(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::kSse2:
      return "sse2";
    case VectorIsa::kAvx2:
      return "avx2";
    case VectorIsa::kAvx512Bw:
      return "avx512bw";
    case VectorIsa::kAvx512Vbmi:
      return "avx512vbmi";
    case VectorIsa::kNeon:
      return "neon";
    default:
      return "reference";
  }
}

// kReference always runs; a set of the other processor family never does.
inline bool VectorIsaRuns(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::kReference:
      return true;
    case VectorIsa::kSse2:
      return RAWFX_X86 != 0;
    case VectorIsa::kAvx2:
      return CpuHasAvx2();
    case VectorIsa::kAvx512Bw:
      return CpuHasAvx512Bw();
    case VectorIsa::kAvx512Vbmi:
      return CpuHasAvx512Vbmi();
    case VectorIsa::kNeon:
      return RAWFX_ARM64 != 0;
  }
  return false;
}

// The widest set this processor runs.
inline VectorIsa BestVectorIsa() {
  for (int32_t i = kVectorIsaCount - 1; i > 0; --i) {
    if (VectorIsaRuns(kEveryVectorIsa[i])) return kEveryVectorIsa[i];
  }
  return VectorIsa::kReference;
}

}  // namespace rawfx
