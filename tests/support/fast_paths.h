// The instruction sets with a fast path that this processor runs, for the differential tests:
// each effect lists the sets it has a form for. Where none of them runs here (colour
// replacement and selective colour off x86), the effect's workers take the reference path and
// a differential test has nothing to compare: it skips, saying so, rather than passing on an
// empty loop.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "framework/cpu_features.h"
#include "framework/vector_isa.h"

namespace rawfx_test {

inline std::vector<rawfx::VectorIsa> FastVectorIsas(std::initializer_list<rawfx::VectorIsa> forms) {
  std::vector<rawfx::VectorIsa> isas;
  for (rawfx::VectorIsa isa : forms) {
    if (rawfx::VectorIsaRuns(isa)) isas.push_back(isa);
  }
  return isas;
}

}  // namespace rawfx_test

// In a test body, with the sets FastVectorIsas found. Every fast path has an SSE2 form, the
// baseline of every x86 build, so there at least one must run.
#define RAWFX_SKIP_WITHOUT_FAST_PATH(isas)                                              \
  do {                                                                                  \
    if ((isas).empty()) {                                                               \
      ASSERT_EQ(RAWFX_X86, 0) << "every x86 build has an SSE2 path";                    \
      GTEST_SKIP() << "no fast path for this processor: the workers run the reference " \
                      "path, which the effect tests cover";                             \
    }                                                                                   \
  } while (false)
