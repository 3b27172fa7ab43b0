// Run-time choice of the instruction set for the fast paths. Each fast path compiles its
// vector code once per instruction set (a per-ISA .cpp including the effect's .inl, built with
// rawfx_isa_sources in CMake) and offers its workers with the set as a parameter, the
// `...On(VectorIsa, ...)` entry points that the differential tests drive; the workers the
// engine calls pass BestVectorIsa().
#pragma once

#include <cstdint>

namespace rawfx {

// kReference is the reference path: the specified per-pixel functions, one call per pixel. A fast
// path that has no form for an instruction set runs the reference path for it.
enum class VectorIsa : int32_t { kReference, kSse2, kAvx2, kNeon };

VectorIsa BestVectorIsa();          // the fastest this processor runs
bool VectorIsaRuns(VectorIsa isa);  // kReference always does
const char* VectorIsaName(VectorIsa isa);

}  // namespace rawfx
