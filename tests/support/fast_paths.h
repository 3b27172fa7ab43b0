// The instruction sets with a fast path that this processor runs, for the differential tests.
// Where there is none (every processor but x86 today), the engine's workers run the reference
// path and a differential test has nothing to compare: it checks that choice and skips, saying
// so, rather than passing on an empty loop.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/cpu_features.h"
#include "framework/vector_isa.h"

namespace rawfx_test {

inline std::vector<rawfx::VectorIsa> FastVectorIsas() {
  std::vector<rawfx::VectorIsa> isas;
  for (rawfx::VectorIsa isa : {rawfx::VectorIsa::kSse2, rawfx::VectorIsa::kAvx2}) {
    if (rawfx::VectorIsaRuns(isa)) isas.push_back(isa);
  }
  return isas;
}

}  // namespace rawfx_test

// In a test body. On x86 SSE2 is the baseline, so a fast path must exist there.
#define RAWFX_SKIP_WITHOUT_FAST_PATH()                                                        \
  do {                                                                                        \
    if (rawfx_test::FastVectorIsas().empty()) {                                               \
      ASSERT_EQ(RAWFX_X86, 0) << "every x86 build has an SSE2 path";                          \
      ASSERT_EQ(rawfx::BestVectorIsa(), rawfx::VectorIsa::kNone);                             \
      GTEST_SKIP() << "no fast path for this processor: its workers run the reference path, " \
                      "which the effect tests cover";                                         \
    }                                                                                         \
  } while (false)
