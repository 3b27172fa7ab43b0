// Every differential test on every instruction set (the model: Highway's HWY_EXPORT_AND_TEST_P).
// A fixture derived from OnEveryVectorIsa<kDispatch> is instantiated once per set with
// RAWFX_TEST_ON_EVERY_VECTOR_ISA, its tests named after the set (RankOrderDifferential/
// RandomImages/avx512bw); GetParam() is the set to pin, and the reference path is the yardstick.
// A set the test cannot show is skipped with the reason in the test output: this processor does
// not run it, so its form is not exercised here (the forms of the other processor family are not
// even in this build), or the fast path has no form of its own for it (a processor with it runs
// a narrower set's form, tested under that name).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "framework/vector_dispatch.h"

// gtest names a failing test's parameter by the set, not by its bytes.
namespace rawfx {
inline void PrintTo(VectorIsa isa, std::ostream* out) { *out << VectorIsaName(isa); }
}  // namespace rawfx

namespace rawfx_test {

inline constexpr rawfx::VectorIsa kFastVectorIsas[] = {
    rawfx::VectorIsa::kSse2, rawfx::VectorIsa::kAvx2, rawfx::VectorIsa::kAvx512Bw,
    rawfx::VectorIsa::kAvx512Vbmi, rawfx::VectorIsa::kNeon};

inline std::string VectorIsaTestName(const ::testing::TestParamInfo<rawfx::VectorIsa>& info) {
  return rawfx::VectorIsaName(info.param);
}

template <const auto& kDispatch>
class OnEveryVectorIsa : public ::testing::TestWithParam<rawfx::VectorIsa> {
 protected:
  void SetUp() override {
    const rawfx::VectorIsa isa = GetParam();
    const char* name = rawfx::VectorIsaName(isa);
    if (!rawfx::VectorIsaRuns(isa)) {
      GTEST_SKIP() << "this processor does not run " << name
                   << ": its form, if this fast path has one, is not exercised here";
    }
    if (!kDispatch.Has(isa)) {
      const rawfx::VectorIsa runs = kDispatch.FormsIsaFor(isa);
      if (runs == rawfx::VectorIsa::kReference) {
        GTEST_SKIP() << "no " << name << " form: a processor with " << name
                     << " runs the code without vectors of its own (the reference path, or "
                        "portable rows), which the other tests cover";
      }
      GTEST_SKIP() << "no " << name << " form of its own: a processor with " << name << " runs the "
                   << rawfx::VectorIsaName(runs) << " form, tested under that name";
    }
  }
};

}  // namespace rawfx_test

#define RAWFX_TEST_ON_EVERY_VECTOR_ISA(Fixture)                                            \
  INSTANTIATE_TEST_SUITE_P(Isa, Fixture, ::testing::ValuesIn(rawfx_test::kFastVectorIsas), \
                           rawfx_test::VectorIsaTestName)
