// The 8-bit word lookup, written once for the portable rows (table_apply.cpp) and the AVX2
// masked rows (table_apply_avx2.cpp): each includes it inside its own anonymous namespace, so
// that every copy stays in its translation unit and the linker cannot keep the AVX2 one for
// baseline callers (framework/isa_target.h). Needs <cstring> and TablePlan.
//
// Bit k of `Looked` says that byte k of a little-endian 32-bit word goes through its table
// (plan.wordOf8[k], the result already in place); the other bytes are kept.
template <unsigned Looked>
inline constexpr uint32_t kKeptBytes = (Looked & 1 ? 0 : 0xFFu) | (Looked & 2 ? 0 : 0xFF00u) |
                                       (Looked & 4 ? 0 : 0xFF0000u) |
                                       (Looked & 8 ? 0 : 0xFF000000u);

// Made once per row, so that the table pointers stay in registers: read through the plan, they
// would be read again after every store, which may alias them.
template <unsigned Looked>
struct WordLookup {
  explicit WordLookup(const TablePlan& plan)
      : t0(plan.wordOf8[0]), t1(plan.wordOf8[1]), t2(plan.wordOf8[2]), t3(plan.wordOf8[3]) {}
  uint32_t operator()(const uint8_t* s) const {
    uint32_t w;
    std::memcpy(&w, s, sizeof w);
    uint32_t out = w & kKeptBytes<Looked>;
    if (Looked & 1) out |= t0[w & 0xFF];
    if (Looked & 2) out |= t1[(w >> 8) & 0xFF];
    if (Looked & 4) out |= t2[(w >> 16) & 0xFF];
    if (Looked & 8) out |= t3[w >> 24];
    return out;
  }
  const uint32_t* t0;
  const uint32_t* t1;
  const uint32_t* t2;
  const uint32_t* t3;
};
