// The row-at-once computation, written once over a vector type and compiled once per
// instruction set: rank_order_sse2.cpp, rank_order_avx2.cpp, rank_order_avx512.cpp and
// rank_order_neon.cpp include it inside their own anonymous namespace after naming U8 and U16,
// the Bytes and Words of the set's vocabulary (framework/vector_ops_<set>.h: Reg, Value,
// kLanes, Load, Store, Min, Max, Stream, Fence, Prefetch, Select). Nothing here may call an
// inline function shared with other translation units: the linker could keep the AVX2 copy for
// every caller.
//
// Channel values of interleaved pixels are filtered in place: a lane's neighbours in the
// window sit one pixel (pixelChannels values) to the left and right, so one unaligned load
// per window row and column brings in the values of a whole vector of lanes, whatever the
// number of channels. A vector always starts on a pixel boundary, which keeps the pattern of
// the kept channel's lanes the same for every vector of the row.
//
// Two output rows y and y + 1 with full windows go in one pass: their windows share source
// rows y and y + 1, which are loaded, and ranked or reduced, once for both. On one worker
// that pays more than anything else here: a third fewer loads and fewer min/max.
//
// The medians come from min/max formulas on sorted columns, proven on 0/1 inputs (a lattice
// expression that selects rank r of every 0/1 window selects rank r of every window):
//   9 values, position 5 (the sixth smallest): with each column sorted into lo <= mid <= hi,
//     max(med(mid), min(max(mid), min(hi)), min(max(lo), med(hi)))
//   6 values (3 columns of 2), position 3:
//     max(min(hi), min(max(lo), med(hi)))
//   9 values of a pair's row (the shared six ranked once, the row's own three sorted):
//     min(x6, max(x5, y1), max(x4, y2), max(x3, y3))  (SixthWithShared)
// tests/rank_order/median_network_test.cpp proves each of them on every 0/1 input.

// All ones in the lanes of channel `channel` of pixels of `channels` values, from the first lane.
// A type that keeps its values transformed in registers (SSE2's 16-bit lanes, top bit flipped)
// loads the mask's bits untouched through its LoadBits.
template <class V>
inline typename V::Reg LaneMask(int32_t channels, int32_t channel) {
  using Value = typename V::Value;
  alignas(V::kBytes) Value lanes[V::kLanes];
  // A channel counter rather than i % channels: a division a lane, made for every row (pair),
  // cost a quarter of a 512-pixel row's time with 64 lanes.
  for (int32_t i = 0, k = 0; i < V::kLanes; ++i, k = k + 1 == channels ? 0 : k + 1) {
    lanes[i] = k == channel ? static_cast<Value>(~Value{0}) : Value{0};
  }
  if constexpr (requires { V::LoadBits(lanes); }) {
    return V::LoadBits(lanes);
  } else {
    return V::Load(lanes);
  }
}

template <class V>
inline typename V::Reg Median3(typename V::Reg a, typename V::Reg b, typename V::Reg c) {
  return V::Max(V::Min(a, b), V::Min(V::Max(a, b), c));
}

template <class V>
struct Columns {
  typename V::Reg lo[3], mid[3], hi[3];
};

// Column c sorted: the pair t <= u (the two rows a pair of output rows shares) with d.
template <class V>
inline void InsertIntoPair(typename V::Reg t, typename V::Reg u, typename V::Reg d, Columns<V>& out,
                           int c) {
  out.lo[c] = V::Min(t, d);
  const typename V::Reg v = V::Max(t, d);
  out.mid[c] = V::Min(u, v);
  out.hi[c] = V::Max(u, v);
}

template <class V>
inline typename V::Reg MedianOfColumns(const Columns<V>& col) {
  using Reg = typename V::Reg;
  const Reg midLoHi = V::Min(col.mid[0], col.mid[1]);
  const Reg midHiLo = V::Max(col.mid[0], col.mid[1]);
  const Reg medMid = V::Max(midLoHi, V::Min(midHiLo, col.mid[2]));
  const Reg maxMid = V::Max(midHiLo, col.mid[2]);
  const Reg hiLo = V::Min(col.hi[0], col.hi[1]);
  const Reg hiHi = V::Max(col.hi[0], col.hi[1]);
  const Reg medHi = V::Max(hiLo, V::Min(hiHi, col.hi[2]));
  const Reg minHi = V::Min(hiLo, col.hi[2]);
  const Reg maxLo = V::Max(V::Max(col.lo[0], col.lo[1]), col.lo[2]);
  return V::Max(V::Max(medMid, V::Min(maxMid, minHi)), V::Min(maxLo, medHi));
}

// The pair of output rows shares two of its three window rows. Of their six values in a
// window's columns (each column's two ordered: t <= u) the four largest, x3 <= x4 <= x5 <= x6
// (1-based ranks of six), taken once for both rows; with 0/1 values, x6 is 1 when any u is,
// x5 when two u's are or one t, x4 when three u's are or a t and two u's, x3 when two t's are
// or a t and all three u's.
template <class V>
struct SharedRanks {
  typename V::Reg x3, x4, x5, x6;
};

template <class V>
inline SharedRanks<V> RanksOfShared(const typename V::Reg t[3], const typename V::Reg u[3]) {
  using Reg = typename V::Reg;
  const Reg uLo = V::Min(u[0], u[1]);
  const Reg uHi = V::Max(u[0], u[1]);
  const Reg maxU = V::Max(uHi, u[2]);
  const Reg minU = V::Min(uLo, u[2]);
  const Reg medU = V::Max(uLo, V::Min(uHi, u[2]));
  const Reg tLo = V::Min(t[0], t[1]);
  const Reg tHi = V::Max(t[0], t[1]);
  const Reg maxT = V::Max(tHi, t[2]);
  const Reg medT = V::Max(tLo, V::Min(tHi, t[2]));
  return {V::Max(medT, V::Min(maxT, minU)), V::Max(minU, V::Min(maxT, medU)), V::Max(medU, maxT),
          maxU};
}

// The sixth smallest of the nine values: the six shared ones and the row's own three (a).
// The k-th smallest of two sorted lists together is the least, over i + j = k, of the larger
// of the i-th of one and the j-th of the other; for k = 6 with three own values y1 <= y2 <= y3
// that is min(x6, max(x5, y1), max(x4, y2), max(x3, y3)). Sorting the own three and merging
// takes 12 operations a row, 23 with its half of the shared ranks' 22 (and of the columns'
// t and u), where sorting each row's three columns and selecting from them takes 31.
template <class V>
inline typename V::Reg SixthWithShared(const SharedRanks<V>& x, const typename V::Reg a[3]) {
  using Reg = typename V::Reg;
  const Reg lo = V::Min(a[0], a[1]);
  const Reg hi = V::Max(a[0], a[1]);
  const Reg y1 = V::Min(lo, a[2]);
  const Reg y2 = V::Max(lo, V::Min(hi, a[2]));
  const Reg y3 = V::Max(hi, a[2]);
  return V::Min(V::Min(x.x6, V::Max(x.x5, y1)), V::Min(V::Max(x.x4, y2), V::Max(x.x3, y3)));
}

template <class V, RankOp kOp>
inline typename V::Reg Extreme(typename V::Reg a, typename V::Reg b) {
  return kOp == RankOp::kMin ? V::Min(a, b) : V::Max(a, b);
}

// One vector of output lanes from the windows' rows p0, p1 (and p2 when kRows is 3). Min and
// max are associative, so their nine values may be taken in any order.
template <class V, RankOp kOp, int kRows>
inline typename V::Reg Compute(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                               intptr_t pixel, typename V::Reg& topLeft) {
  using Reg = typename V::Reg;
  if constexpr (kOp == RankOp::kMedian && kRows == 3) {
    Columns<V> col;
    for (int c = 0; c < 3; ++c) {
      const intptr_t at = (c - 1) * pixel;
      const Reg a = V::Load(p0 + at);
      if (c == 0) topLeft = a;
      const Reg b = V::Load(p1 + at);
      InsertIntoPair<V>(V::Min(a, b), V::Max(a, b), V::Load(p2 + at), col, c);
    }
    return MedianOfColumns<V>(col);
  } else if constexpr (kOp == RankOp::kMedian) {
    Reg lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      const intptr_t at = (c - 1) * pixel;
      const Reg a = V::Load(p0 + at);
      if (c == 0) topLeft = a;
      const Reg b = V::Load(p1 + at);
      lo[c] = V::Min(a, b);
      hi[c] = V::Max(a, b);
    }
    const Reg minHi = V::Min(V::Min(hi[0], hi[1]), hi[2]);
    const Reg maxLo = V::Max(V::Max(lo[0], lo[1]), lo[2]);
    return V::Max(minHi, V::Min(maxLo, Median3<V>(hi[0], hi[1], hi[2])));
  } else {
    const uint8_t* rows[3] = {p0, p1, p2};
    topLeft = V::Load(p0 - pixel);
    Reg acc = topLeft;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < 3; ++c) {
        if (r == 0 && c == 0) continue;
        acc = Extreme<V, kOp>(acc, V::Load(rows[r] + (c - 1) * pixel));
      }
    }
    return acc;
  }
}

// The same lanes of two output rows at once, from rows p0 to p3: the first row's windows are
// p0 to p2, the second's p1 to p3. The middle pair is loaded, and ordered (median) or
// reduced (min, max), once for both.
template <class V, RankOp kOp>
inline void ComputePair(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                        intptr_t pixel, typename V::Reg out[2], typename V::Reg topLeft[2]) {
  using Reg = typename V::Reg;
  if constexpr (kOp == RankOp::kMedian) {
    Reg t[3], u[3], top[3], bottom[3];
    for (int c = 0; c < 3; ++c) {
      const intptr_t at = (c - 1) * pixel;
      top[c] = V::Load(p0 + at);
      const Reg b = V::Load(p1 + at);
      if (c == 0) topLeft[1] = b;
      const Reg d = V::Load(p2 + at);
      t[c] = V::Min(b, d);
      u[c] = V::Max(b, d);
      bottom[c] = V::Load(p3 + at);
    }
    topLeft[0] = top[0];
    const SharedRanks<V> shared = RanksOfShared<V>(t, u);
    out[0] = SixthWithShared<V>(shared, top);
    out[1] = SixthWithShared<V>(shared, bottom);
  } else {
    for (int c = 0; c < 3; ++c) {
      const intptr_t at = (c - 1) * pixel;
      const Reg a = V::Load(p0 + at);
      const Reg b = V::Load(p1 + at);
      if (c == 0) {
        topLeft[0] = a;
        topLeft[1] = b;
      }
      const Reg shared = Extreme<V, kOp>(b, V::Load(p2 + at));
      const Reg top = Extreme<V, kOp>(a, shared);
      const Reg bottom = Extreme<V, kOp>(shared, V::Load(p3 + at));
      out[0] = c == 0 ? top : Extreme<V, kOp>(out[0], top);
      out[1] = c == 0 ? bottom : Extreme<V, kOp>(out[1], bottom);
    }
  }
}

// A prefetch address may lie past the end of the bitmap, where pointer arithmetic is not
// defined; a prefetch never faults, so it is formed as an integer.
inline const uint8_t* Ahead(const uint8_t* p, intptr_t bytes) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) +
                                          static_cast<uintptr_t>(bytes));
}

// kRows 2 or 3: one output row from that many window rows; 4: two output rows (row and row1
// of the pair) from row0 to row3.
template <class V, RankOp kOp, int kRows>
int32_t FilterRowWith(const VectorRow& row) {
  using Reg = typename V::Reg;
  constexpr int32_t kLanes = V::kLanes;
  constexpr int kOut = kRows == 4 ? 2 : 1;
  constexpr intptr_t kValueBytes = sizeof(typename V::Value);
  const int32_t channels = row.pixelChannels;
  const intptr_t pixel = channels * kValueBytes;
  // Interior values run from index `channels` (pixel 1) to `end` (pixel width - 1); every
  // load of a vector reaches one pixel further on either side, so a vector that starts at s
  // needs s >= channels and s + kLanes <= end.
  const int32_t end = (row.width - 1) * channels;
  if (channels + kLanes > end) return 1;
  const int32_t step = kLanes / channels * channels;
  const bool keep = row.keepChannel >= 0 && row.keepChannel < channels;
  const Reg keepLanes = LaneMask<V>(channels, row.keepChannel);
  // The row's addresses in locals: every store goes through a byte pointer, which could
  // alias the VectorRow, and would make the compiler read them back after each store.
  const uint8_t* const row0 = row.row0;
  const uint8_t* const row1 = row.row1;
  const uint8_t* const row2 = row.row2;
  const uint8_t* const row3 = row.row3;
  uint8_t* const dst[2] = {row.dst, row.dst1};
  // The rows new to the caches are the bottom ones; the rows above them were read for the
  // rows before. They are asked for row.prefetchBytes ahead.
  const uint8_t* const fresh[2] = {kRows >= 3 ? row2 : row1, kRows == 4 ? row3 : nullptr};
  const intptr_t prefetch = row.prefetchBytes;
  int32_t covered = 0;
  // Each vector is stored only after the next one's loads are issued. Loads right behind a
  // store whose address looks alike to the processor (a result bitmap is often allocated right
  // next to its source) wait for that store, which waits for its line from memory; holding the
  // store back one step measurably speeds up a single worker.
  Reg held[2]{};
  intptr_t heldOffset = -1;
  bool heldStreams = false;
  // The second row of a pair streams only if its lines start where the first row's do.
  const bool secondStreams =
      kOut == 2 &&
      (reinterpret_cast<uintptr_t>(dst[1]) - reinterpret_cast<uintptr_t>(dst[0])) % 64 == 0;
  auto put = [&]() {
    if (heldOffset < 0) return;
    for (int k = 0; k < kOut; ++k) {
      if (heldStreams && (k == 0 || secondStreams)) {
        V::Stream(dst[k] + heldOffset, held[k]);
      } else {
        V::Store(dst[k] + heldOffset, held[k]);
      }
    }
  };
  auto at = [&](int32_t s, bool streaming) {
    const intptr_t offset = s * kValueBytes;
    for (int k = 0; k < kOut; ++k) V::Prefetch(Ahead(fresh[k] + offset, prefetch));
    Reg topLeft[2], result[2];
    if constexpr (kRows == 4) {
      ComputePair<V, kOp>(row0 + offset, row1 + offset, row2 + offset, row3 + offset, pixel, result,
                          topLeft);
    } else {
      result[0] = Compute<V, kOp, kRows>(row0 + offset, row1 + offset,
                                         kRows == 3 ? row2 + offset : nullptr, pixel, topLeft[0]);
    }
    put();
    for (int k = 0; k < kOut; ++k) {
      held[k] = keep ? V::Select(keepLanes, topLeft[k], result[k]) : result[k];
    }
    heldOffset = offset;
    heldStreams = streaming;
    covered = s + kLanes;
  };
  // Streaming stores skip reading the destination's lines before writing them, a third of
  // the memory traffic of a large image. They cover only whole cache lines that no ordinary
  // store touches: a line written both ways costs a round trip to memory. Their alignment is
  // reachable on a pixel boundary only when a vector holds whole pixels.
  constexpr intptr_t kLineBytes = 64;
  constexpr int32_t kLineValues = kLineBytes / kValueBytes;
  int32_t streamFrom = 0, streamTo = 0;
  if (row.streaming && kLanes % channels == 0 && kLineValues % channels == 0) {
    for (int32_t a = channels + kLanes; a < channels + kLanes + kLineValues; a += channels) {
      if (reinterpret_cast<uintptr_t>(dst[0] + a * kValueBytes) % kLineBytes == 0) {
        streamFrom = a;
        streamTo = a + (end - kLanes - a) / kLineValues * kLineValues;
        break;
      }
    }
  }
  int32_t s = channels;
  if (streamTo > streamFrom) {
    for (; s < streamFrom - kLanes; s += kLanes) at(s, false);
    at(streamFrom - kLanes, false);
    for (s = streamFrom; s < streamTo; s += kLanes) at(s, true);
    for (; s + kLanes <= end; s += kLanes) at(s, false);
  } else {
    for (; s + kLanes <= end; s += step) at(s, false);
  }
  // The last vector ends where the interior ends (or, with 3 channels, as close to it as a
  // pixel boundary allows); it overlaps the previous one, whose values it writes again.
  if (s < end) at((end - kLanes) / channels * channels, false);
  put();
  // Streamed values reach memory in no particular order: they are ordered before anything
  // the worker writes after the row (its kernels' pixels, rowsDone, finished).
  if (streamTo > streamFrom) V::Fence();
  return covered / channels;
}

template <class V, int kRows>
int32_t FilterRowRows(const VectorRow& row) {
  switch (row.op) {
    case RankOp::kMin:
      return FilterRowWith<V, RankOp::kMin, kRows>(row);
    case RankOp::kMax:
      return FilterRowWith<V, RankOp::kMax, kRows>(row);
    default:
      return FilterRowWith<V, RankOp::kMedian, kRows>(row);
  }
}

template <class V>
int32_t FilterRow(const VectorRow& row) {
  if (row.row3 != nullptr) return FilterRowRows<V, 4>(row);
  return row.row2 != nullptr ? FilterRowRows<V, 3>(row) : FilterRowRows<V, 2>(row);
}
