/*
 * Picks the vector instruction set and tells which ones run here: only AVX2 depends on a processor
 * check, the others follow from the target architecture.
 */
#include "framework/vector_isa.h"

#include "framework/cpu_features.h"

namespace rawfx {

VectorIsa BestVectorIsa() {
#if RAWFX_X86
  return CpuHasAvx2() ? VectorIsa::kAvx2 : VectorIsa::kSse2;
#elif RAWFX_ARM64
  return VectorIsa::kNeon;
#else
  return VectorIsa::kReference;
#endif
}

bool VectorIsaRuns(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::kReference:
      return true;
    case VectorIsa::kSse2:
      return RAWFX_X86 != 0;
    case VectorIsa::kAvx2:
      return CpuHasAvx2();
    case VectorIsa::kNeon:
      return RAWFX_ARM64 != 0;
  }
  // Reached only by a value outside the enumerators.
  return false;
}

const char* VectorIsaName(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::kSse2:
      return "sse2";
    case VectorIsa::kAvx2:
      return "avx2";
    case VectorIsa::kNeon:
      return "neon";
    // Takes kReference and any value outside the enumerators, so the name is never null.
    default:
      return "reference";
  }
}

}  // namespace rawfx
