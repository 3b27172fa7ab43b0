// The range kernels of channel_ranges_simd.h, written once over a vector type V:
//   the set's Bytes or Words (framework/vector_ops_<set>.h): V::Reg, V::kBytes (32; 16 would
//   serve as well), V::Load(p), V::Min, V::Max, V::Ones() and V::Zero() (the starting minimum
//   and maximum), V::Store(p, reg) into samples of the lane type (unsigned, machine order).
// Included by the .cpp of an instruction set, inside that set's namespace.

template <class Sample>
void MergeLanes(const Sample* seenLow, const Sample* seenHigh, int32_t lanes, uint8_t* low,
                uint8_t* high) {
  for (int32_t k = 0; k < lanes; ++k) {
    Sample l, h;
    std::memcpy(&l, low + k * sizeof(Sample), sizeof l);
    std::memcpy(&h, high + k * sizeof(Sample), sizeof h);
    if (seenLow[k] < l) l = seenLow[k];
    if (seenHigh[k] > h) h = seenHigh[k];
    std::memcpy(low + k * sizeof(Sample), &l, sizeof l);
    std::memcpy(high + k * sizeof(Sample), &h, sizeof h);
  }
}

// 16-byte groups: every vector holds the same lanes, so the accumulators (four, for four
// loads in flight) fold into one 16-byte group at the end; a 32-byte vector folds its halves.
template <class V, class Sample>
int64_t SmallGroups(const uint8_t* row, int64_t bytes, uint8_t* low, uint8_t* high) {
  constexpr int64_t kStep = 4 * V::kBytes;
  if (bytes < kStep) return 0;
  typename V::Reg low0 = V::Ones(), low1 = low0, low2 = low0, low3 = low0;
  typename V::Reg high0 = V::Zero(), high1 = high0, high2 = high0, high3 = high0;
  int64_t i = 0;
  for (; bytes - i >= kStep; i += kStep) {
    const typename V::Reg a = V::Load(row + i), b = V::Load(row + i + V::kBytes),
                          c = V::Load(row + i + 2 * V::kBytes),
                          d = V::Load(row + i + 3 * V::kBytes);
    low0 = V::Min(low0, a);
    high0 = V::Max(high0, a);
    low1 = V::Min(low1, b);
    high1 = V::Max(high1, b);
    low2 = V::Min(low2, c);
    high2 = V::Max(high2, c);
    low3 = V::Min(low3, d);
    high3 = V::Max(high3, d);
  }
  constexpr int32_t kLanes = V::kBytes / static_cast<int32_t>(sizeof(Sample));
  Sample seenLow[kLanes], seenHigh[kLanes];
  V::Store(seenLow, V::Min(V::Min(low0, low1), V::Min(low2, low3)));
  V::Store(seenHigh, V::Max(V::Max(high0, high1), V::Max(high2, high3)));
  constexpr int32_t kGroupLanes = 16 / static_cast<int32_t>(sizeof(Sample));
  for (int32_t k = kGroupLanes; k < kLanes; ++k) {  // the upper halves onto the lower
    const int32_t into = k % kGroupLanes;
    if (seenLow[k] < seenLow[into]) seenLow[into] = seenLow[k];
    if (seenHigh[k] > seenHigh[into]) seenHigh[into] = seenHigh[k];
  }
  MergeLanes<Sample>(seenLow, seenHigh, kGroupLanes, low, high);
  return i;
}

// 48-byte groups: three vectors a step, two groups of 48 bytes in 32-byte vectors (one in
// 16-byte vectors); lane k of a step is lane k % (48 / sampleBytes) of the group.
template <class V, class Sample>
int64_t WideGroups(const uint8_t* row, int64_t bytes, uint8_t* low, uint8_t* high) {
  constexpr int64_t kStep = 3 * V::kBytes;
  if (bytes < kStep) return 0;
  typename V::Reg low0 = V::Ones(), low1 = low0, low2 = low0;
  typename V::Reg high0 = V::Zero(), high1 = high0, high2 = high0;
  int64_t i = 0;
  for (; bytes - i >= kStep; i += kStep) {
    const typename V::Reg a = V::Load(row + i), b = V::Load(row + i + V::kBytes),
                          c = V::Load(row + i + 2 * V::kBytes);
    low0 = V::Min(low0, a);
    high0 = V::Max(high0, a);
    low1 = V::Min(low1, b);
    high1 = V::Max(high1, b);
    low2 = V::Min(low2, c);
    high2 = V::Max(high2, c);
  }
  constexpr int32_t kLanes = V::kBytes / static_cast<int32_t>(sizeof(Sample));
  Sample seenLow[3 * kLanes], seenHigh[3 * kLanes];
  V::Store(seenLow, low0);
  V::Store(seenLow + kLanes, low1);
  V::Store(seenLow + 2 * kLanes, low2);
  V::Store(seenHigh, high0);
  V::Store(seenHigh + kLanes, high1);
  V::Store(seenHigh + 2 * kLanes, high2);
  constexpr int32_t kGroupLanes = 48 / static_cast<int32_t>(sizeof(Sample));
  for (int32_t k = kGroupLanes; k < 3 * kLanes; ++k) {
    const int32_t into = k % kGroupLanes;
    if (seenLow[k] < seenLow[into]) seenLow[into] = seenLow[k];
    if (seenHigh[k] > seenHigh[into]) seenHigh[into] = seenHigh[k];
  }
  MergeLanes<Sample>(seenLow, seenHigh, kGroupLanes, low, high);
  return i;
}

template <class V8, class V16>
RangeGroupsFn RangeGroupsOf(int32_t sampleBytes, int32_t groupBytes) {
  if (sampleBytes == 1) {
    if (groupBytes == 16) return &SmallGroups<V8, uint8_t>;
    if (groupBytes == 48) return &WideGroups<V8, uint8_t>;
  } else if (sampleBytes == 2) {
    if (groupBytes == 16) return &SmallGroups<V16, uint16_t>;
    if (groupBytes == 48) return &WideGroups<V16, uint16_t>;
  }
  return nullptr;
}
