// One table of the entry points a fast path offers per instruction set, and the choice among
// them, made once. A fast path declares a record of its entry points (Forms), each per-set file
// defines one such record, and the baseline code lists them in a VectorDispatch:
//
//   constinit const VectorDispatch<RankRowForms> kRankRowDispatch({
//       .sse2 = RAWFX_X86_FORMS(&sse2::kRankRowForms),
//       .avx2 = RAWFX_X86_FORMS(&avx2::kRankRowForms),
//       .avx512bw = RAWFX_X86_FORMS(&avx512bw::kRankRowForms),
//       .neon = RAWFX_ARM64_FORMS(&neon::kRankRowForms)});
//
//   kRankRowDispatch.Best()           the forms the workers run: the widest this processor has
//   kRankRowDispatch.On(isa)          the forms a processor whose widest set is `isa` would run
//
// A set without forms of its own runs the next narrower set's (AVX-512 VBMI runs the AVX-512 BW
// forms, then AVX2's, then SSE2's), and where none is left the reference path runs (null).
// The table is constant data; the choice is one relaxed atomic word, so every thread finds
// the same answer without a lock, and a race only works it out twice.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/vector_isa.h"

// A per-set record exists only in builds for its processor family.
#if RAWFX_X86
#define RAWFX_X86_FORMS(forms) (forms)
#else
#define RAWFX_X86_FORMS(forms) nullptr
#endif
#if RAWFX_ARM64
#define RAWFX_ARM64_FORMS(forms) (forms)
#else
#define RAWFX_ARM64_FORMS(forms) nullptr
#endif

namespace rawfx {

// The per-set records of one fast path; a set it has no form for stays null.
template <class Forms>
struct VectorForms {
  const Forms* sse2 = nullptr;
  const Forms* avx2 = nullptr;
  const Forms* avx512bw = nullptr;
  const Forms* avx512vbmi = nullptr;
  const Forms* neon = nullptr;
};

template <class Forms>
class VectorDispatch {
 public:
  constexpr explicit VectorDispatch(const VectorForms<Forms>& forms)
      : forms_{nullptr, forms.sse2, forms.avx2, forms.avx512bw, forms.avx512vbmi, forms.neon} {}

  // Whether the fast path has forms of its own for `isa` (kReference: never).
  bool Has(VectorIsa isa) const { return FormsOf(isa) != nullptr; }

  // The set whose forms a processor with `isa` as its widest set runs; kReference: none.
  VectorIsa FormsIsaFor(VectorIsa isa) const {
    while (isa != VectorIsa::kReference && !Has(isa)) isa = NarrowerVectorIsa(isa);
    return isa;
  }

  // Null (the reference path) also where this processor does not run `isa`, so that a test
  // that pins a set cannot execute instructions the processor lacks.
  const Forms* On(VectorIsa isa) const {
    if (!VectorIsaRuns(isa)) return nullptr;
    return FormsOf(FormsIsaFor(isa));
  }

  const Forms* Best() const {
    int32_t chosen = chosen_.load(std::memory_order_relaxed);
    if (chosen < 0) {
      chosen = Index(FormsIsaFor(BestVectorIsa()));
      chosen_.store(chosen, std::memory_order_relaxed);
    }
    return forms_[chosen];
  }

  // The set Best() runs, for benchmarks and messages.
  VectorIsa BestIsa() const { return FormsIsaFor(BestVectorIsa()); }

 private:
  static constexpr int32_t Index(VectorIsa isa) { return static_cast<int32_t>(isa); }
  // The bound is checked because an enumeration may hold any value of its type.
  const Forms* FormsOf(VectorIsa isa) const {
    const auto i = static_cast<uint32_t>(Index(isa));
    return i < static_cast<uint32_t>(kVectorIsaCount) ? forms_[i] : nullptr;
  }

  const Forms* forms_[kVectorIsaCount];
  mutable std::atomic<int32_t> chosen_{-1};
};

}  // namespace rawfx
