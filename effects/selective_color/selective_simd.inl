// The vector path, written once over a vector traits type V and compiled once per instruction
// set: selective_sse2.cpp and selective_avx2.cpp include it inside their own anonymous
// namespace after defining V (int32, float and double vectors and their operations, and the
// byte-shuffle loads and stores where the set has them). Nothing here may call an inline
// function shared with other translation units.
//
// Every step is the reference's own arithmetic on several pixels at once: the alpha scaling
// in single precision, the colour test as an exact integer comparison (16-bit multiply-adds
// for 8-bit channels, double precision for 16-bit ones), the circle test against the row's
// exact interval, and grey and sepia in double precision with the reference's order of
// operations.

template <class V>
struct Pixels {
  typename V::I channel[4];  // red, green, blue, alpha
};

// Channel values of `lanes` pixels from `p` onwards, one pixel at a time: the bytes the
// reference reads, for any layout.
template <class V, int kBytes>
inline void LoadStaged(const VectorPlan& plan, const uint8_t* p, Pixels<V>& out) {
  const int32_t channels = plan.hasAlpha ? 4 : 3;
  for (int32_t c = 0; c < 4; ++c) {
    out.channel[c] =
        c < channels ? V::template Gather<kBytes>(p, plan.srcStep, plan.srcAt[c]) : V::Set32(0);
  }
}

// Writes red, green, blue and (with alpha) alpha in the reference's order, so where two
// channels share a destination offset the later one stays, as in the reference.
template <class V, int kBytes>
inline void StoreStaged(const VectorPlan& plan, uint8_t* p, const Pixels<V>& in) {
  alignas(32) int32_t stage[4][V::kLanes];
  const int32_t channels = plan.hasAlpha ? 4 : 3;
  for (int32_t c = 0; c < channels; ++c) V::StoreAligned(stage[c], in.channel[c]);
  for (int32_t i = 0; i < V::kLanes; ++i) {
    uint8_t* pixel = p + static_cast<intptr_t>(i) * plan.dstStep;
    for (int32_t c = 0; c < channels; ++c) {
      if constexpr (kBytes == 1) {
        pixel[plan.dstAt[c]] = static_cast<uint8_t>(stage[c][i]);
      } else {
        const uint16_t v = static_cast<uint16_t>(stage[c][i]);
        std::memcpy(pixel + plan.dstAt[c], &v, 2);
      }
    }
  }
}

template <class V, int kBytes>
inline void Load(const VectorPlan& plan, const uint8_t* p, Pixels<V>& out) {
  if constexpr (V::kShuffles) {
    if (plan.shuffleLoads) return V::template LoadShuffled<kBytes>(plan, p, out.channel);
  }
  LoadStaged<V, kBytes>(plan, p, out);
}

template <class V, int kBytes>
inline void Store(const VectorPlan& plan, uint8_t* p, const Pixels<V>& in) {
  if constexpr (V::kShuffles) {
    if (plan.shuffleStores) return V::template StoreShuffled<kBytes>(plan, p, in.channel);
  }
  StoreStaged<V, kBytes>(plan, p, in);
}

// The mask values of the vector's pixels, each through the reader as the reference asks.
template <class V, int kMaskBytes>
inline typename V::I MaskValues(const VectorRow& row, int32_t x0) {
  alignas(32) int32_t m[V::kLanes];
  const MaskReaderTable* table = row.reader->table;
  for (int32_t i = 0; i < V::kLanes; ++i) {
    if constexpr (kMaskBytes == 1) {
      m[i] = table->MaskValue8(row.reader, row.maskRow, x0 + i);
    } else {
      m[i] = table->MaskValue16(row.reader, row.maskRow, x0 + i);
    }
  }
  return V::LoadAligned(m);
}

// The colour tests of one row with their constants in vectors of their own: loaded once per
// row, and never re-read from the plan after a store (byte stores may alias anything).
template <class V, int kBytes>
struct RowTests {
  using I = typename V::I;
  using F = typename V::F;
  using D = typename V::D;
  int32_t count;
  bool keepsAll, hasAlpha;
  I alphaMax;
  F max;
  I pair[10], blue[10], boundPlus1[10];
  D weightD[10][3];
  D boundD[10];
  F weightF[10][3];
  F passBelow[10], failAbove[10];
  bool circled[10];
  I before[10], last[10];  // the circle's columns on this row: before < x <= last

  RowTests(const VectorPlan& plan, const VectorRow& row)
      : count(plan.colorCount),
        keepsAll(plan.keepsAll),
        hasAlpha(plan.hasAlpha),
        alphaMax(V::Set32(kBytes == 1 ? 255 : 65535)),
        max(V::SetF(plan.sampleMax)) {
    for (int32_t k = 0; k < count; ++k) {
      const VectorColor& c = plan.colors[k];
      if constexpr (kBytes == 1) {
        pair[k] = V::Set32(c.pairWeight8);
        blue[k] = V::Set32(c.blueWeight8);
        boundPlus1[k] = V::Set32(c.boundPlus1);
      } else {
        for (int i = 0; i < 3; ++i) {
          weightD[k][i] = V::SetD(c.weight16[i]);
          weightF[k][i] = V::SetF(c.weight16f[i]);
        }
        boundD[k] = V::SetD(c.bound16);
        passBelow[k] = V::SetF(c.passBelow16);
        failAbove[k] = V::SetF(c.failAbove16);
      }
      circled[k] = c.circle >= 0;
      if (circled[k]) {
        before[k] = V::Set32(row.circleFirst[c.circle] - 1);
        last[k] = V::Set32(row.circleLast[c.circle]);
      }
    }
  }

  I InCircle(int32_t k, I x) const {
    return V::AndNot(V::CmpGt32(x, last[k]), V::CmpGt32(x, before[k]));
  }

  // All-ones lanes where some kept colour matches the pixel's test colour at column x.
  I Kept(const Pixels<V>& px, I x) const {
    if (keepsAll) return V::Set32(-1);
    if (count == 0) return V::Set32(0);
    I t[3];
    // An opaque vector scales by exactly 1: the products are the channels themselves.
    if (hasAlpha && !V::AllSet(V::CmpEq32(px.channel[3], alphaMax))) {
      const F a = V::Div(V::ToF(px.channel[3]), max);
      for (int c = 0; c < 3; ++c) t[c] = V::TruncF(V::Mul(V::ToF(px.channel[c]), a));
    } else {
      for (int c = 0; c < 3; ++c) t[c] = px.channel[c];
    }
    if constexpr (kBytes == 1) {
      // Red and green as the two 16-bit halves of each lane, blue alone: one 16-bit
      // multiply-add forms 2 red^2 + 4 green^2 or a key's red and green terms exactly.
      const I rg = V::Or(t[0], V::template ShiftLeft32<16>(t[1]));
      const I b = t[2];
      // Lanes below 2^16 whose products stay below 2^16: the 16-bit multiplies are exact.
      const I p = V::Add32(V::Madd16(rg, V::Mullo16(rg, V::Set32((4 << 16) | 2))),
                           V::Madd16(b, V::Mullo16(b, V::Set32(3))));
      I kept = V::Set32(0);
      for (int32_t k = 0; k < count; ++k) {
        const I d = V::Add32(V::Madd16(rg, pair[k]), V::Madd16(b, blue[k]));
        I hit = V::CmpGt32(V::Add32(d, boundPlus1[k]), p);
        if (circled[k]) hit = V::And(hit, InCircle(k, x));
        kept = V::Or(kept, hit);
      }
      return kept;
    } else {
      // Single precision first: P - D is off by less than 2^15 (see VectorColor), so a lane
      // at or below passBelow matches and one above failAbove does not. Only a vector with a
      // lane in between, not kept by another colour, is tested again exactly.
      F f[3];
      for (int c = 0; c < 3; ++c) f[c] = V::ToF(t[c]);
      const F p = V::Add(V::Add(V::Mul(V::Mul(f[0], f[0]), V::SetF(2.0f)),
                                V::Mul(V::Mul(f[1], f[1]), V::SetF(4.0f))),
                         V::Mul(V::Mul(f[2], f[2]), V::SetF(3.0f)));
      I kept = V::Set32(0), unsure = V::Set32(0);
      for (int32_t k = 0; k < count; ++k) {
        const F* w = weightF[k];
        const F e =
            V::Sub(p, V::Add(V::Add(V::Mul(f[0], w[0]), V::Mul(f[1], w[1])), V::Mul(f[2], w[2])));
        I pass = V::CmpLeF(e, passBelow[k]);
        I open = V::AndNot(pass, V::CmpLeF(e, failAbove[k]));
        if (circled[k]) {
          const I inside = InCircle(k, x);
          pass = V::And(pass, inside);
          open = V::And(open, inside);
        }
        kept = V::Or(kept, pass);
        unsure = V::Or(unsure, open);
      }
      if (!V::AnySet(V::AndNot(kept, unsure))) return kept;
      return KeptExactly(t, x);
    }
  }

  // The 16-bit test in double precision, where every term is exact.
  I KeptExactly(const I* t, I x) const {
    D lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      lo[c] = V::ToDLo(t[c]);
      hi[c] = V::ToDHi(t[c]);
    }
    auto squares = [](const D* v) {
      return V::AddD(V::AddD(V::MulD(V::MulD(v[0], v[0]), V::SetD(2.0)),
                             V::MulD(V::MulD(v[1], v[1]), V::SetD(4.0))),
                     V::MulD(V::MulD(v[2], v[2]), V::SetD(3.0)));
    };
    const D pLo = squares(lo), pHi = squares(hi);
    D keptLo = V::SetD(0.0), keptHi = V::SetD(0.0);
    for (int32_t k = 0; k < count; ++k) {
      const D* w = weightD[k];
      const D dLo =
          V::AddD(V::AddD(V::MulD(lo[0], w[0]), V::MulD(lo[1], w[1])), V::MulD(lo[2], w[2]));
      const D dHi =
          V::AddD(V::AddD(V::MulD(hi[0], w[0]), V::MulD(hi[1], w[1])), V::MulD(hi[2], w[2]));
      D hitLo = V::CmpLeD(V::SubD(pLo, dLo), boundD[k]);
      D hitHi = V::CmpLeD(V::SubD(pHi, dHi), boundD[k]);
      if (circled[k]) {
        const I inside = InCircle(k, x);
        hitLo = V::AndD(hitLo, V::MaskToDLo(inside));
        hitHi = V::AndD(hitHi, V::MaskToDHi(inside));
      }
      keptLo = V::OrD(keptLo, hitLo);
      keptHi = V::OrD(keptHi, hitHi);
    }
    return V::MasksFromD(keptLo, keptHi);
  }
};

// Grey or sepia of the source's red, green and blue, in double precision as the reference.
template <class V, int kBytes>
inline void BackgroundOf(const VectorPlan& plan, const Pixels<V>& px, typename V::I out[3]) {
  using I = typename V::I;
  using D = typename V::D;
  const D r[2] = {V::ToDLo(px.channel[0]), V::ToDHi(px.channel[0])};
  const D g[2] = {V::ToDLo(px.channel[1]), V::ToDHi(px.channel[1])};
  const D b[2] = {V::ToDLo(px.channel[2]), V::ToDHi(px.channel[2])};
  const I low = V::Set32(kBytes == 1 ? 0xFF : 0xFFFF);
  if (plan.background == VectorBackground::kGrey) {
    D v[2];
    for (int h = 0; h < 2; ++h) {
      const D sum = V::AddD(V::MulD(V::SetD(0.3), r[h]), V::MulD(V::SetD(0.59), g[h]));
      v[h] = V::AddD(sum, V::MulD(V::SetD(0.11), b[h]));
    }
    out[0] = out[1] = out[2] = V::And(V::TruncD(v[0], v[1]), low);
    return;
  }
  D y[2];
  for (int h = 0; h < 2; ++h) {
    const D sum = V::AddD(V::MulD(V::SetD(0.587), g[h]), V::MulD(V::SetD(0.299), r[h]));
    y[h] = V::AddD(sum, V::MulD(V::SetD(0.114), b[h]));
  }
  const I luma = V::And(V::TruncD(y[0], y[1]), low);
  if constexpr (kBytes == 1) {
    // 256 lumas: the plan holds each one's three channels, made by the reference itself.
    const I rgb = V::Lookup(plan.sepiaTable, luma);
    out[0] = V::And(rgb, V::Set32(0xFF));
    out[1] = V::And(V::template ShiftRight32<8>(rgb), V::Set32(0xFF));
    out[2] = V::template ShiftRight32<16>(rgb);
    return;
  }
  const D lumaD[2] = {V::ToDLo(luma), V::ToDHi(luma)};
  const typename V::F zero = V::SetF(0.0f), max = V::SetF(plan.sampleMax);
  for (int c = 0; c < 3; ++c) {
    const D offset = V::SetD(plan.sepiaOffset[c]);
    const typename V::F v = V::ToFFromD(V::AddD(lumaD[0], offset), V::AddD(lumaD[1], offset));
    out[c] = V::TruncF(V::Min(V::Max(v, zero), max));
  }
}

// (m x s + (max - m) x e) >> bits, m = 0 storing e and m = max storing s as the reference does.
template <class V, int kBytes>
inline typename V::I Blend(typename V::I m, typename V::I s, typename V::I e) {
  using I = typename V::I;
  const I max = V::Set32(kBytes == 1 ? 255 : 65535);
  I mixed;
  if constexpr (kBytes == 1) {
    // Lanes below 2^16 whose products stay below 2^16: the 16-bit multiplies are exact.
    mixed =
        V::template ShiftRight32<8>(V::Add32(V::Mullo16(m, s), V::Mullo16(V::Sub32(max, m), e)));
  } else {
    mixed =
        V::template ShiftRight32<16>(V::Add32(V::MulLo32(m, s), V::MulLo32(V::Sub32(max, m), e)));
  }
  const I zero = V::CmpEq32(m, V::Set32(0));
  const I full = V::CmpEq32(m, max);
  return V::Select(full, s, V::Select(zero, e, mixed));
}

template <int kBytes, bool kMasked>
inline void SelectiveRowAt(const VectorPlan& plan, const VectorRow& row) {
  using I = typename V::I;
  const I lanes = V::Lanes();
  const RowTests<V, kBytes> tests(plan, row);
  for (int32_t x0 = 0; x0 < row.count; x0 += V::kLanes) {
    const uint8_t* src = row.src + static_cast<intptr_t>(x0) * plan.srcStep;
    uint8_t* dst = row.dst + static_cast<intptr_t>(x0) * plan.dstStep;
    Pixels<V> px;
    Load<V, kBytes>(plan, src, px);
    I m = V::Set32(0);
    if constexpr (kMasked) m = MaskValues<V, kBytes>(row, x0);
    const I kept = tests.Kept(px, V::Add32(lanes, V::Set32(x0)));
    Pixels<V> out;
    if (V::AllSet(kept)) {
      for (int c = 0; c < 3; ++c) out.channel[c] = px.channel[c];
    } else {
      I background[3];
      BackgroundOf<V, kBytes>(plan, px, background);
      for (int c = 0; c < 3; ++c) out.channel[c] = V::Select(kept, px.channel[c], background[c]);
    }
    out.channel[3] = px.channel[3];
    if constexpr (kMasked) {
      for (int c = 0; c < 4; ++c)
        out.channel[c] = Blend<V, kBytes>(m, px.channel[c], out.channel[c]);
    }
    Store<V, kBytes>(plan, dst, out);
  }
  // Streamed bytes reach memory in no particular order: they are ordered before the row is
  // counted, and so before anyone reads the result.
  if (plan.streamStores) V::Fence();
}

template <int kBytes, bool kMasked>
inline void MaskRowAt(const VectorPlan& plan, const VectorRow& row) {
  using I = typename V::I;
  const I lanes = V::Lanes();
  const RowTests<V, kBytes> tests(plan, row);
  for (int32_t x0 = 0; x0 < row.count; x0 += V::kLanes) {
    Pixels<V> px;
    Load<V, kBytes>(plan, row.src + static_cast<intptr_t>(x0) * plan.srcStep, px);
    // 255 where kept; otherwise the instance mask's value, which is 255 itself where it
    // leaves the pixel alone. The mask is read as 8-bit values for both depths.
    const I m = kMasked ? MaskValues<V, 1>(row, x0) : V::Set32(0);
    const I kept = tests.Kept(px, V::Add32(lanes, V::Set32(x0)));
    const I out = V::Select(kept, V::Set32(255), m);
    uint8_t* dst = row.dst + static_cast<intptr_t>(x0) * plan.dstStep;
    if (plan.dstStep == 1) {
      V::StoreBytes(dst, out);
    } else {
      alignas(32) int32_t stage[V::kLanes];
      V::StoreAligned(stage, out);
      for (int32_t i = 0; i < V::kLanes; ++i)
        dst[static_cast<intptr_t>(i) * plan.dstStep] = static_cast<uint8_t>(stage[i]);
    }
  }
}

template <int kBytes>
void SelectiveRow(const VectorPlan& plan, const VectorRow& row) {
  if (row.reader != nullptr) {
    SelectiveRowAt<kBytes, true>(plan, row);
  } else {
    SelectiveRowAt<kBytes, false>(plan, row);
  }
}

template <int kBytes>
void MaskRow(const VectorPlan& plan, const VectorRow& row) {
  if (row.reader != nullptr) {
    MaskRowAt<kBytes, true>(plan, row);
  } else {
    MaskRowAt<kBytes, false>(plan, row);
  }
}
