// The choice among a fast path's forms: a set without forms of its own runs the next narrower
// set's, the reference path is left where none is, and a set the processor does not run never
// hands out its forms.
#include "framework/vector_dispatch.h"

#include <gtest/gtest.h>

namespace {

using rawfx::VectorIsa;

struct Forms {
  int id;
};
constexpr Forms kSse2{1}, kAvx512Bw{3}, kNeon{5};

// SSE2 and AVX-512 BW only, like rank order without its AVX2 form; NEON alone on ARM64.
constinit const rawfx::VectorDispatch<Forms> kGapped({
    .sse2 = &kSse2,
    .avx512bw = &kAvx512Bw,
    .neon = &kNeon,
});

TEST(VectorDispatch, ASetWithoutFormsRunsTheNextNarrowerSetsForms) {
  struct Case {
    VectorIsa isa;
    VectorIsa runs;
  };
  const Case kCases[] = {
      {VectorIsa::kReference, VectorIsa::kReference}, {VectorIsa::kSse2, VectorIsa::kSse2},
      {VectorIsa::kAvx2, VectorIsa::kSse2},           {VectorIsa::kAvx512Bw, VectorIsa::kAvx512Bw},
      {VectorIsa::kAvx512Vbmi, VectorIsa::kAvx512Bw}, {VectorIsa::kNeon, VectorIsa::kNeon},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(rawfx::VectorIsaName(c.isa));
    EXPECT_EQ(kGapped.FormsIsaFor(c.isa), c.runs);
    EXPECT_EQ(kGapped.Has(c.isa), c.isa == c.runs && c.isa != VectorIsa::kReference);
  }
  const rawfx::VectorDispatch<Forms> kNone({});
  EXPECT_EQ(kNone.FormsIsaFor(VectorIsa::kAvx512Vbmi), VectorIsa::kReference);
  EXPECT_EQ(kNone.Best(), nullptr);
}

TEST(VectorDispatch, OnlyTheSetsThisProcessorRunsHandOutForms) {
  for (VectorIsa isa : rawfx::kEveryVectorIsa) {
    SCOPED_TRACE(rawfx::VectorIsaName(isa));
    const Forms* forms = kGapped.On(isa);
    if (!rawfx::VectorIsaRuns(isa) || isa == VectorIsa::kReference) {
      EXPECT_EQ(forms, nullptr);
    } else {
      ASSERT_NE(forms, nullptr);
      EXPECT_EQ(forms->id, static_cast<int>(kGapped.FormsIsaFor(isa)));
    }
  }
  // The widest set this processor runs decides, once, and the same every time.
  EXPECT_EQ(kGapped.Best(), kGapped.On(rawfx::BestVectorIsa()));
  EXPECT_EQ(kGapped.Best(), kGapped.On(rawfx::BestVectorIsa()));
  EXPECT_EQ(kGapped.BestIsa(), kGapped.FormsIsaFor(rawfx::BestVectorIsa()));
}

}  // namespace
