// The vector rows of colour replacement, written once over a vector type and compiled once per
// instruction set: replace_color_sse2.cpp and replace_color_avx2.cpp include it inside their own
// anonymous namespace after defining V: the set's Vector (framework/vector_ops_<set>.h: Load,
// Store, Zero, Ones, And, Or, Xor, Select, the saturating and wrapping lane operations, the
// in-lane unpacks and packs, Madd16, CmpGt32) with SwapPairs32, NoMatch16, Widen3, Narrow3 and
// kWideningOverread of its own. Nothing here may call
// an inline function shared with other translation units: the linker could keep the AVX2 copy
// for every caller.
//
// A vector holds whole pixels (1, 2 or 4 positions of 1 or 2 bytes; pixels of 3 positions
// widened to 4), so the pattern of the positions' lanes is the same in every vector of the
// row, and in every 128-bit half: the unpacks and packs work within halves, and the pixels
// never straddle one.
//
// Per vector: the match of each pixel, spread over the lanes of its positions; the replaced
// values of the plan's mode (fill, or a shade clamped by saturating adds and subtracts); the
// pixel's own values where it is kept or a position is not replaced; then, under a mask, the
// blend towards the source values, with m = 0 storing the replaced value itself.
//
// Matching, exactly as the sums of the distances:
//  - one position (grey): the sum is w x d^2 of the one difference d, so a pixel matches when
//    |d| is at most plan.reach, a saturating subtraction;
//  - 8-bit, 2 to 4 positions: the differences as 16-bit lanes, d x (d x w) summed by pairs in
//    32-bit lanes (madd), the two pairs of a 4-lane pixel added, compared with the bound;
//  - 16-bit, 2 to 4 positions: the squares exceed 32 bits once weighted, so the differences go
//    to double lanes, whose sums stay exact integers below 2^53 (V::NoMatch16).

template <class T, int32_t N>
void RepeatPositions(T (&lanes)[N], int32_t channels, const int32_t* values) {
  for (int32_t i = 0; i < N; ++i) lanes[i] = static_cast<T>(values[i % channels]);
}

template <int32_t VB>
struct ValueOf;
template <>
struct ValueOf<1> {
  using Type = uint8_t;
};
template <>
struct ValueOf<2> {
  using Type = uint16_t;
};

// The plan's values as lane patterns of one vector.
template <int32_t C, int32_t VB>
struct RowConstants {
  using Value = typename ValueOf<VB>::Type;
  typename V::Reg key, a, b, replaces, reach, outer;
  typename V::Reg key16, weight16;  // 8-bit sums: one lane per position of the unpacked halves
  typename V::Reg bound32;
  alignas(32) int32_t key32[8];  // 16-bit sums
  alignas(32) double weight64[4];
  double bound64;

  explicit RowConstants(const ReplacePlan& plan) {
    int32_t aValues[8] = {}, bValues[8] = {}, replacesValues[8] = {};
    const int32_t max = plan.maxValue;
    for (int32_t k = 0; k < C; ++k) {
      const int32_t key = plan.key[k], fill = plan.fill[k];
      switch (plan.mode) {
        case ShadeMode::kFill:
          aValues[k] = fill;
          bValues[k] = 0;
          break;
        case ShadeMode::kInner:  // clamp(s + (fill - key)): add the rise, subtract the fall
          aValues[k] = fill > key ? fill - key : 0;
          bValues[k] = key > fill ? key - fill : 0;
          break;
        case ShadeMode::kOuter:  // clamp(key + fill - s): subtract s from what fits, add the rest
          aValues[k] = key + fill > max ? max : key + fill;
          bValues[k] = key + fill > max ? key + fill - max : 0;
          break;
      }
      replacesValues[k] = plan.replaces[k] ? max : 0;
    }
    alignas(32) Value lanes[32 / VB];
    RepeatPositions(lanes, C, plan.key);
    key = V::Load(lanes);
    RepeatPositions(lanes, C, aValues);
    a = V::Load(lanes);
    RepeatPositions(lanes, C, bValues);
    b = V::Load(lanes);
    RepeatPositions(lanes, C, replacesValues);
    replaces = V::Load(lanes);
    const int32_t reachValue[1] = {plan.reach};
    RepeatPositions(lanes, 1, reachValue);
    reach = V::Load(lanes);
    outer = plan.outerFill ? V::Ones() : V::Zero();
    alignas(32) uint16_t wide[16];
    RepeatPositions(wide, C, plan.key);
    key16 = V::Load(wide);
    RepeatPositions(wide, C, plan.weight);
    weight16 = V::Load(wide);
    // Sums of 8-bit pixels stay far below 2^31; a larger bound matches them all the same.
    const int32_t bound32Value[1] = {plan.bound > 0x7FFFFFFF ? 0x7FFFFFFF
                                                             : static_cast<int32_t>(plan.bound)};
    alignas(32) int32_t words[8];
    RepeatPositions(words, 1, bound32Value);
    bound32 = V::Load(words);
    RepeatPositions(key32, C, plan.key);
    for (int32_t i = 0; i < 4; ++i) weight64[i] = plan.weight[i % C];
    // Every sum of 16-bit pixels is below 2^40, so a bound clipped there matches the same.
    const int64_t kClip = int64_t{1} << 40;
    bound64 = static_cast<double>(plan.bound > kClip ? kClip : plan.bound);
  }
};

template <int32_t VB>
typename V::Reg AddsU(typename V::Reg a, typename V::Reg b) {
  if constexpr (VB == 1) {
    return V::AddsU8(a, b);
  } else {
    return V::AddsU16(a, b);
  }
}
template <int32_t VB>
typename V::Reg SubsU(typename V::Reg a, typename V::Reg b) {
  if constexpr (VB == 1) {
    return V::SubsU8(a, b);
  } else {
    return V::SubsU16(a, b);
  }
}
template <int32_t VB>
typename V::Reg CmpEq(typename V::Reg a, typename V::Reg b) {
  if constexpr (VB == 1) {
    return V::CmpEq8(a, b);
  } else {
    return V::CmpEq16(a, b);
  }
}

// All ones in the lanes of every pixel that matches.
template <int32_t C, int32_t VB>
typename V::Reg Matches(const RowConstants<C, VB>& k, typename V::Reg s) {
  using Reg = typename V::Reg;
  if constexpr (C == 1) {
    const Reg difference = V::Or(SubsU<VB>(s, k.key), SubsU<VB>(k.key, s));
    return CmpEq<VB>(SubsU<VB>(difference, k.reach), V::Zero());
  } else if constexpr (VB == 1) {
    const Reg zero = V::Zero();
    const Reg dLo = V::Sub16(V::UnpackLo8(s, zero), k.key16);
    const Reg dHi = V::Sub16(V::UnpackHi8(s, zero), k.key16);
    Reg sumLo = V::Madd16(dLo, V::Mullo16(dLo, k.weight16));
    Reg sumHi = V::Madd16(dHi, V::Mullo16(dHi, k.weight16));
    if constexpr (C == 4) {
      sumLo = V::Add32(sumLo, V::SwapPairs32(sumLo));
      sumHi = V::Add32(sumHi, V::SwapPairs32(sumHi));
    }
    // A pixel's 32-bit lanes cover its positions' 16-bit lanes; the pack takes them to bytes.
    const Reg over = V::PackS16(V::CmpGt32(sumLo, k.bound32), V::CmpGt32(sumHi, k.bound32));
    return V::Xor(over, V::Ones());
  } else {
    return V::Xor(V::template NoMatch16<C>(s, k.key32, k.weight64, k.bound64), V::Ones());
  }
}

template <int32_t VB>
typename V::Reg Replaced(ShadeMode mode, typename V::Reg s, typename V::Reg a, typename V::Reg b) {
  switch (mode) {
    case ShadeMode::kInner:
      return SubsU<VB>(AddsU<VB>(s, a), b);
    case ShadeMode::kOuter:
      return AddsU<VB>(SubsU<VB>(a, s), b);
    default:
      return a;
  }
}

// (m x s + (max - m) x r) >> 8 or 16 in every lane; m = 0 gives r.
template <int32_t VB>
typename V::Reg Blend(typename V::Reg m, typename V::Reg s, typename V::Reg r) {
  using Reg = typename V::Reg;
  const Reg zero = V::Zero();
  if constexpr (VB == 1) {
    const Reg max = V::Set16(255);
    const Reg mLo = V::UnpackLo8(m, zero), mHi = V::UnpackHi8(m, zero);
    const Reg lo = V::template ShiftRight16<8>(
        V::Add16(V::Mullo16(mLo, V::UnpackLo8(s, zero)),
                 V::Mullo16(V::Sub16(max, mLo), V::UnpackLo8(r, zero))));
    const Reg hi = V::template ShiftRight16<8>(
        V::Add16(V::Mullo16(mHi, V::UnpackHi8(s, zero)),
                 V::Mullo16(V::Sub16(max, mHi), V::UnpackHi8(r, zero))));
    return V::Select(V::CmpEq8(m, zero), r, V::PackUS16(lo, hi));
  } else {
    // The 32-bit sum's high half: the high halves of both products plus the carry out of
    // their low halves, which a saturating add reveals by differing from the wrapping one.
    const Reg inverse = V::Xor(m, V::Ones());  // 65535 - m
    const Reg lo1 = V::Mullo16(m, s), hi1 = V::MulhiU16(m, s);
    const Reg lo2 = V::Mullo16(inverse, r), hi2 = V::MulhiU16(inverse, r);
    const Reg noCarry = V::CmpEq16(V::AddsU16(lo1, lo2), V::Add16(lo1, lo2));
    const Reg sum = V::Sub16(V::Add16(hi1, hi2), V::Xor(noCarry, V::Ones()));
    return V::Select(V::CmpEq16(m, zero), r, sum);
  }
}

// Pixels of 3 positions are widened to 4 lanes on the way in (the fourth weighs nothing and
// is never replaced) and narrowed again on the way out; the widening load reads
// V::kWideningOverread bytes past the pixels it widens, and the narrowing store writes exactly
// the pixels' bytes.
template <int32_t C, int32_t VB>
typename V::Reg LoadPixels(const uint8_t* p) {
  if constexpr (C == 3) {
    return V::template Widen3<VB>(p);
  } else {
    return V::Load(p);
  }
}
template <int32_t C, int32_t VB>
void StorePixels(uint8_t* p, typename V::Reg v) {
  if constexpr (C == 3) {
    V::template Narrow3<VB>(p, v);
  } else {
    V::Store(p, v);
  }
}

template <int32_t C, int32_t VB, ShadeMode kMode>
int32_t RowOf(const ReplacePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
              const uint16_t* mask) {
  using Reg = typename V::Reg;
  using Value = typename ValueOf<VB>::Type;
  constexpr int32_t kLanesPerPixel = C + (C == 3 ? 1 : 0);  // 3 positions ride in 4 lanes
  constexpr int32_t kPixelBytes = C * VB;
  constexpr int32_t kPixels = V::kBytes / (kLanesPerPixel * VB);
  constexpr int32_t kOverread = C == 3 ? V::kWideningOverread : 0;
  const RowConstants<kLanesPerPixel, VB> k(plan);
  const int64_t rowBytes = int64_t{width} * kPixelBytes;
  int32_t x = 0;
  for (; (int64_t{x} + kPixels) * kPixelBytes + kOverread <= rowBytes; x += kPixels) {
    const Reg s = LoadPixels<C, VB>(src + static_cast<intptr_t>(x) * kPixelBytes);
    const Reg replaced = V::And(V::Xor(Matches<kLanesPerPixel, VB>(k, s), k.outer), k.replaces);
    Reg out = V::Select(replaced, Replaced<VB>(kMode, s, k.a, k.b), s);
    if (mask != nullptr) {
      alignas(32) Value lanes[32 / VB];
      for (int32_t i = 0; i < kPixels; ++i)
        for (int32_t c = 0; c < kLanesPerPixel; ++c)
          lanes[i * kLanesPerPixel + c] = static_cast<Value>(mask[x + i]);
      out = Blend<VB>(V::Load(lanes), s, out);
    }
    StorePixels<C, VB>(dst + static_cast<intptr_t>(x) * kPixelBytes, out);
  }
  return x;
}

template <int32_t C, int32_t VB>
int32_t Row(const ReplacePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
            const uint16_t* mask) {
  switch (plan.mode) {
    case ShadeMode::kInner:
      return RowOf<C, VB, ShadeMode::kInner>(plan, src, dst, width, mask);
    case ShadeMode::kOuter:
      return RowOf<C, VB, ShadeMode::kOuter>(plan, src, dst, width, mask);
    default:
      return RowOf<C, VB, ShadeMode::kFill>(plan, src, dst, width, mask);
  }
}

ReplaceRowFn RowFor(int32_t channels, int32_t valueBytes) {
  switch (channels * 4 + valueBytes) {
    case 1 * 4 + 1:
      return &Row<1, 1>;
    case 2 * 4 + 1:
      return &Row<2, 1>;
    case 3 * 4 + 1:
      return &Row<3, 1>;
    case 4 * 4 + 1:
      return &Row<4, 1>;
    case 1 * 4 + 2:
      return &Row<1, 2>;
    case 2 * 4 + 2:
      return &Row<2, 2>;
    case 3 * 4 + 2:
      return &Row<3, 2>;
    case 4 * 4 + 2:
      return &Row<4, 2>;
    default:
      return nullptr;
  }
}
