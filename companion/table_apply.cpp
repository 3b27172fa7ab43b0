#include "companion/table_apply.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "companion/table_apply_avx2.h"
#include "companion/table_apply_avx512.h"
#include "framework/cpu_features.h"
#include "framework/lookup_job.h"
#include "framework/row_worker.h"
#include "framework/vector_dispatch.h"

namespace rawcompanion {
namespace {

#include "companion/table_words.inl"

using rawfx::MaskReader;
using rawfx::RawBitmapRecord;

using rawfx::Load16;
using rawfx::Store16;

// ---- Reference rows: the rule, value by value -------------------------------------------

// The four depth and width combinations of a table lookup.
uint32_t TableValue(const TablePlan& plan, int channel, uint32_t v) {
  const void* table = plan.tables[channel];
  if (plan.bits == 8) {
    return plan.wide ? static_cast<const uint16_t*>(table)[v * 257u] >> 8
                     : static_cast<const uint8_t*>(table)[v];
  }
  return plan.wide ? static_cast<const uint16_t*>(table)[v]
                   : static_cast<const uint8_t*>(table)[v >> 8] * 257u;
}

void ReferencePixels(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                     MaskReader* mask, int32_t y) {
  const RawBitmapRecord& layout = *plan.layout;
  const int32_t valueBytes = plan.bits / 8;
  rawfx::MaskRowHandle row8 = nullptr;
  rawfx::MaskRowHandle row16 = nullptr;
  if (mask != nullptr) {
    if (plan.bits == 8) {
      row8 = mask->table->MaskRow8(mask, y);
    } else {
      row16 = mask->table->MaskRow16(mask, y);
    }
  }
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + static_cast<intptr_t>(x) * layout.pixelBytes;
    uint8_t* d = dst + static_cast<intptr_t>(x) * layout.pixelBytes;
    uint32_t m = 0;
    if (mask != nullptr) {
      m = plan.bits == 8 ? mask->table->MaskValue8(mask, row8, x)
                         : mask->table->MaskValue16(mask, row16, x);
    }
    for (int32_t k = 0; k < layout.channelCount; ++k) {
      const int32_t position = k * valueBytes;
      const int channel = ChannelAt(layout, position);
      if (plan.bits == 8) {
        const uint32_t v = s[position];
        uint32_t out = v;
        if (channel >= 0) {
          const uint32_t e = TableValue(plan, channel, v);
          out = mask != nullptr ? rawfx::BlendMask8(m, v, e) : e;
        }
        d[position] = static_cast<uint8_t>(out);
      } else {
        const uint32_t v = Load16(s + position);
        uint32_t out = v;
        if (channel >= 0) {
          const uint32_t e = TableValue(plan, channel, v);
          out = mask != nullptr ? rawfx::BlendMask16(m, v, e) : e;
        }
        Store16(d + position, static_cast<uint16_t>(out));
      }
    }
  }
}

void ReferenceRow(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  ReferencePixels(plan, src, dst, width, nullptr, 0);
}

void ReferenceRowMasked(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                        MaskReader* mask, int32_t y) {
  ReferencePixels(plan, src, dst, width, mask, y);
}

// ---- Fast rows -----------------------------------------------------------------------------

// 4-byte pixels with one kept byte (alpha or an unused byte) at a fixed place: three byte
// lookups and the kept byte composed into one word, one store. The places are constants, so
// the loop has no shifts or masks to work out per pixel.
template <int Kept>
void FusedRow8x4(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  constexpr int q0 = Kept == 0 ? 1 : 0;
  constexpr int q1 = Kept <= 1 ? 2 : 1;
  constexpr int q2 = Kept <= 2 ? 3 : 2;
  const uint8_t* t0 = plan.byPosition8[q0];
  const uint8_t* t1 = plan.byPosition8[q1];
  const uint8_t* t2 = plan.byPosition8[q2];
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + 4 * static_cast<intptr_t>(x);
    uint8_t out[4];
    out[q0] = t0[s[q0]];
    out[q1] = t1[s[q1]];
    out[q2] = t2[s[q2]];
    out[Kept] = s[Kept];
    std::memcpy(dst + 4 * static_cast<intptr_t>(x), out, 4);
  }
}

// 8 bits, pixels of 1, 2 or 4 bytes, a 32-bit word of the row at a time: each byte of the word
// that goes through a table is looked up in its place's table of words (the result already
// shifted into place), the kept bytes are copied through one mask, and the word is stored at
// once. Against a load of each source byte, a lookup and a byte store per value this saves
// most of the instructions around the lookups, which set the pace of these rows (a 1-thread
// RGBA run takes 0.7 of the byte rows' time). Looked: bit j for byte j of the word looked up.
// A word covers whole pixels; the bytes after the last one go byte by byte. Four words a
// step, all read before any is written. 3-byte pixels keep the byte rows: a word reaching
// into the next pixel measured no faster. The byte places assume little-endian words; the
// rows are chosen only there.
template <unsigned Looked>
void WordRow8(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  const WordLookup<Looked> word(plan);
  const int32_t pixelBytes = plan.layout->pixelBytes;
  const intptr_t bytes = intptr_t{width} * pixelBytes;
  intptr_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const uint32_t w0 = word(src + i), w1 = word(src + i + 4);
    const uint32_t w2 = word(src + i + 8), w3 = word(src + i + 12);
    std::memcpy(dst + i, &w0, 4);
    std::memcpy(dst + i + 4, &w1, 4);
    std::memcpy(dst + i + 8, &w2, 4);
    std::memcpy(dst + i + 12, &w3, 4);
  }
  for (; i + 4 <= bytes; i += 4) {
    const uint32_t w = word(src + i);
    std::memcpy(dst + i, &w, 4);
  }
  for (int32_t k = 0; i < bytes; ++i, k = k + 1 == pixelBytes ? 0 : k + 1) {
    dst[i] = plan.byPosition8[k][src[i]];
  }
}

// 1 to 3 bytes per pixel: one lookup per byte, identity tables for kept bytes.
template <int N>
void PositionRow8(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + N * static_cast<intptr_t>(x);
    uint8_t* d = dst + N * static_cast<intptr_t>(x);
    for (int k = 0; k < N; ++k) d[k] = plan.byPosition8[k][s[k]];
  }
}

template <int N>
void PositionRowMasked8(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                        MaskReader* mask, int32_t y) {
  const rawfx::MaskRow8 maskRow(mask, y);
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + N * static_cast<intptr_t>(x);
    uint8_t* d = dst + N * static_cast<intptr_t>(x);
    const uint32_t m = maskRow(x);
    for (int k = 0; k < N; ++k) {
      const uint32_t v = s[k];
      // A kept byte is copied, not blended: the blend of v with itself is not v.
      d[k] = plan.channelOfValue[k] < 0 ? static_cast<uint8_t>(v)
                                        : rawfx::BlendMask8(m, v, plan.byPosition8[k][v]);
    }
  }
}

// 16 bits, any packed layout: each value through its own table (wide: indexed by v; byte
// tables: the prepared t[v >> 8] x 257, indexed by v >> 8), kept values copied. The table
// addresses are copied out of the plan first: the byte stores may alias it, and reloading them
// after every store costs more than the lookup.
template <int N, bool Wide>
void ValueRow16(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  const uint16_t* tables[N];
  for (int k = 0; k < N; ++k) tables[k] = plan.byValue16[k];
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + 2 * N * static_cast<intptr_t>(x);
    uint8_t* d = dst + 2 * N * static_cast<intptr_t>(x);
    for (int k = 0; k < N; ++k) {
      const uint16_t v = Load16(s + 2 * k);
      Store16(d + 2 * k, tables[k] == nullptr ? v : tables[k][Wide ? v : v >> 8]);
    }
  }
}

// Wide tables: the 128 KB tables' L2 reads keep the load queue so busy that the processor's
// own prefetching falls behind the image, and the rows then wait on memory as well as on the
// tables. Asking for the source a few kilobytes ahead, one line at a time, overlaps the two
// (a 1-thread RGBA16 run takes a little over half the time).
constexpr uintptr_t kPrefetchAhead = 4096;

void PrefetchAhead(const uint8_t* s) {
  rawfx::PrefetchLine(reinterpret_cast<uintptr_t>(s) + kPrefetchAhead);
}

// 16 bits with the kept value's place (-1: none) fixed at compile time, so that no value
// needs a choice per pixel. Shared: one wide table for every colour value (exposure and gain
// build one), read through one address so that a single 128 KB table stays in the cache.
// Two pixels per step, both read before either is written: their lookups are independent,
// and in place (src == dst) a pixel's bytes are still read before they are written.
template <int N, int Kept, bool Wide, bool Shared>
void KeptRow16(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  constexpr int kShift = Wide ? 0 : 8;
  const uint16_t* first = plan.byValue16[Kept == 0 ? 1 : 0];
  const uint16_t* tables[N];
  for (int k = 0; k < N; ++k) tables[k] = Shared ? first : plan.byValue16[k];
  const auto pixel = [&](const uint8_t* s, uint16_t* out) {
    uint16_t v[N];
    std::memcpy(v, s, sizeof v);
    for (int k = 0; k < N; ++k) out[k] = k == Kept ? v[k] : tables[k][v[k] >> kShift];
  };
  constexpr intptr_t kBytes = 2 * N;
  constexpr int32_t kLinePixels =
      static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(64 / kBytes)));
  int32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    const uint8_t* s = src + kBytes * x;
    if (Wide && x % kLinePixels == 0) PrefetchAhead(s);
    uint16_t out[2 * N];
    pixel(s, out);
    pixel(s + kBytes, out + N);
    std::memcpy(dst + kBytes * x, out, sizeof out);
  }
  if (x < width) {
    uint16_t out[N];
    pixel(src + kBytes * x, out);
    std::memcpy(dst + kBytes * x, out, sizeof out);
  }
}

// 16-bit four-value pixels with one kept value: each pixel is read as one 64-bit word and its
// three indices are picked out by fixed shifts (byte tables: the high bytes only). Four pixels
// per step, all read before any is written (in place too), so their lookups are independent.
// The results are stored value by value: composing them into one word costs more shifts than
// the extra stores, and in place the kept value need not be written at all. Wide tables in
// place keep the composing row, which measures a little faster there. The shifts assume
// little-endian words; the row is chosen only there.
template <int Kept, bool Wide, bool Shared>
void WordRow16x4(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
  const uint16_t* first = plan.byValue16[Kept == 0 ? 1 : 0];
  const uint16_t* tables[4];
  for (int k = 0; k < 4; ++k) tables[k] = Shared ? first : plan.byValue16[k];
  constexpr int kShift = Wide ? 0 : 8;
  constexpr uint64_t kIndexMask = Wide ? 0xFFFF : 0xFF;
  if (Wide && src == dst) return KeptRow16<4, Kept, Wide, Shared>(plan, src, dst, width);
  const auto load = [](const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const auto run = [&](auto copyKept) {
    const auto put = [&](uint8_t* d, uint64_t w) {
      for (int k = 0; k < 4; ++k) {
        if (k != Kept) {
          Store16(d + 2 * k, tables[k][(w >> (16 * k + kShift)) & kIndexMask]);
        } else if (copyKept) {
          Store16(d + 2 * k, static_cast<uint16_t>(w >> (16 * k)));
        }
      }
    };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const uint8_t* s = src + intptr_t{8} * x;
      uint8_t* d = dst + intptr_t{8} * x;
      if (Wide && x % 8 == 0) PrefetchAhead(s);
      const uint64_t w0 = load(s), w1 = load(s + 8), w2 = load(s + 16), w3 = load(s + 24);
      put(d, w0);
      put(d + 8, w1);
      put(d + 16, w2);
      put(d + 24, w3);
    }
    for (; x < width; ++x) put(dst + intptr_t{8} * x, load(src + intptr_t{8} * x));
  };
  if (src == dst) {
    run(std::false_type{});
  } else {
    run(std::true_type{});
  }
}

template <int N, bool Wide>
void ValueRowMasked16(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                      MaskReader* mask, int32_t y) {
  const rawfx::MaskRow16 maskRow(mask, y);
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + 2 * N * static_cast<intptr_t>(x);
    uint8_t* d = dst + 2 * N * static_cast<intptr_t>(x);
    const uint32_t m = maskRow(x);
    for (int k = 0; k < N; ++k) {
      const uint16_t v = Load16(s + 2 * k);
      const uint16_t* table = plan.byValue16[k];
      Store16(d + 2 * k, table == nullptr ? v : rawfx::BlendMask16(m, v, table[Wide ? v : v >> 8]));
    }
  }
}

// The place of the one kept value among `values` (-1: none kept), or -2 when more are kept
// than the layout's kind has (only a made-up record does that).
int KeptPlace(const TablePlan& plan, int values) {
  int kept = -1;
  for (int k = 0; k < values; ++k) {
    if (plan.channelOfValue[k] >= 0) continue;
    if (kept >= 0) return -2;
    kept = k;
  }
  return kept;
}

// True when every colour value of the layout reads the same wide table.
bool SharesOneWideTable(const TablePlan& plan, int values) {
  if (!plan.wide) return false;
  const uint16_t* one = nullptr;
  for (int k = 0; k < values; ++k) {
    const uint16_t* t = plan.byValue16[k];
    if (t == nullptr) continue;
    if (one != nullptr && t != one) return false;
    one = t;
  }
  return true;
}

// Four values with one kept: the word row.
template <int N, int Kept>
PlainRowFn KeptRow16For(bool wide, bool shared) {
  if constexpr (N == 4 && Kept >= 0) {
    if (std::endian::native == std::endian::little) {
      if (!wide) return &WordRow16x4<Kept, false, false>;
      return shared ? &WordRow16x4<Kept, true, true> : &WordRow16x4<Kept, true, false>;
    }
  }
  if (!wide) return &KeptRow16<N, Kept, false, false>;
  return shared ? &KeptRow16<N, Kept, true, true> : &KeptRow16<N, Kept, true, false>;
}

template <bool Wide>
PlainRowFn GenericRow16For(int values) {
  switch (values) {
    case 1:
      return &ValueRow16<1, Wide>;
    case 2:
      return &ValueRow16<2, Wide>;
    case 3:
      return &ValueRow16<3, Wide>;
    default:
      return &ValueRow16<4, Wide>;
  }
}

// One number per (value count, kept place) pair, for choosing among the kept rows.
constexpr int Shape(int values, int kept) { return values * 8 + kept + 2; }

// Every layout the formats have (grey; grey and alpha; three colours; three colours and one
// kept value) gets its kept row; anything else the value-by-value row.
PlainRowFn PlainRow16For(const TablePlan& plan, int values) {
  const bool wide = plan.wide;
  const bool shared = SharesOneWideTable(plan, values);
  const int kept = KeptPlace(plan, values);
  switch (Shape(values, kept)) {
    case Shape(1, -1):
      return KeptRow16For<1, -1>(wide, shared);
    case Shape(2, 0):
      return KeptRow16For<2, 0>(wide, shared);
    case Shape(2, 1):
      return KeptRow16For<2, 1>(wide, shared);
    case Shape(3, -1):
      return KeptRow16For<3, -1>(wide, shared);
    case Shape(4, 0):
      return KeptRow16For<4, 0>(wide, shared);
    case Shape(4, 1):
      return KeptRow16For<4, 1>(wide, shared);
    case Shape(4, 2):
      return KeptRow16For<4, 2>(wide, shared);
    case Shape(4, 3):
      return KeptRow16For<4, 3>(wide, shared);
    default:
      return wide ? GenericRow16For<true>(values) : GenericRow16For<false>(values);
  }
}

template <bool Wide>
MaskedRowFn MaskedRow16For(int values) {
  switch (values) {
    case 1:
      return &ValueRowMasked16<1, Wide>;
    case 2:
      return &ValueRowMasked16<2, Wide>;
    case 3:
      return &ValueRowMasked16<3, Wide>;
    default:
      return &ValueRowMasked16<4, Wide>;
  }
}

// The fused row needs exactly one kept byte, as every 4-byte colour layout has; anything else
// keeps the reference row.
PlainRowFn FusedRow8x4For(const TablePlan& plan) {
  int kept = -1;
  for (int k = 0; k < 4; ++k) {
    if (plan.channelOfValue[k] >= 0) continue;
    if (kept >= 0) return &ReferenceRow;
    kept = k;
  }
  switch (kept) {
    case 0:
      return &FusedRow8x4<0>;
    case 1:
      return &FusedRow8x4<1>;
    case 2:
      return &FusedRow8x4<2>;
    case 3:
      return &FusedRow8x4<3>;
    default:
      return &ReferenceRow;
  }
}

// The word rows for the looked-up bytes each 8-bit packed layout of 1, 2 or 4 bytes gives a
// word (four colour values with one kept at any place, grey, grey and alpha); null for
// anything else (3-byte pixels, a layout with no colour value, two kept bytes in four).
PlainRowFn WordRow8For(const TablePlan& plan) {
  switch (plan.wordLooked8) {
    case 0xE:
      return &WordRow8<0xE>;
    case 0xD:
      return &WordRow8<0xD>;
    case 0xB:
      return &WordRow8<0xB>;
    case 0x7:
      return &WordRow8<0x7>;
    case 0xF:
      return &WordRow8<0xF>;
    case 0x5:
      return &WordRow8<0x5>;
    case 0xA:
      return &WordRow8<0xA>;
    default:
      return nullptr;
  }
}

// A fast row exists for packed pixels of 1 to 4 values at either depth; anything else keeps
// the reference rows.
void ChooseScalarRows(TablePlan& plan) {
  const RawBitmapRecord& layout = *plan.layout;
  const int32_t valueBytes = plan.bits / 8;
  const int32_t values = layout.channelCount;
  plan.plainRow = &ReferenceRow;
  plan.maskedRow = &ReferenceRowMasked;
  if (values < 1 || values > kMaxFastValues || layout.pixelBytes != values * valueBytes) return;
  if (plan.bits == 8) {
    switch (values) {
      case 1:
        plan.plainRow = &PositionRow8<1>;
        plan.maskedRow = &PositionRowMasked8<1>;
        break;
      case 2:
        plan.plainRow = &PositionRow8<2>;
        plan.maskedRow = &PositionRowMasked8<2>;
        break;
      case 3:
        plan.plainRow = &PositionRow8<3>;
        plan.maskedRow = &PositionRowMasked8<3>;
        break;
      default:
        plan.plainRow = FusedRow8x4For(plan);
        plan.maskedRow = &PositionRowMasked8<4>;
        break;
    }
    if (std::endian::native == std::endian::little) {
      if (PlainRowFn row = WordRow8For(plan)) plan.plainRow = row;
    }
  } else {
    plan.plainRow = PlainRow16For(plan, values);
    plan.maskedRow = plan.wide ? MaskedRow16For<true>(values) : MaskedRow16For<false>(values);
  }
}

// The word rows' tables: byte j of a word is at place j % pixelBytes of its pixel. Only for
// packed layouts of 1, 2 or 4 bytes (wordLooked8 0: no word rows).
void PrepareWordTables8(TablePlan& plan) {
  const RawBitmapRecord& layout = *plan.layout;
  const int32_t pixelBytes = layout.pixelBytes;
  plan.wordLooked8 = 0;
  if (layout.channelCount != pixelBytes || 4 % pixelBytes != 0) return;
  for (int j = 0; j < 4; ++j) {
    const int k = j % pixelBytes;
    const bool looked = plan.channelOfValue[k] >= 0;
    if (looked) plan.wordLooked8 |= 1u << j;
    for (uint32_t v = 0; v < 256; ++v) {
      plan.wordOf8[j][v] = looked ? uint32_t{plan.byPosition8[k][v]} << (8 * j) : 0;
    }
  }
}

void PrepareFastTables(TablePlan& plan) {
  const RawBitmapRecord& layout = *plan.layout;
  const int32_t valueBytes = plan.bits / 8;
  for (int k = 0; k < kMaxFastValues; ++k) {
    plan.channelOfValue[k] =
        static_cast<int8_t>(k < layout.channelCount ? ChannelAt(layout, k * valueBytes) : -1);
  }
  if (plan.bits == 8) {
    for (int k = 0; k < kMaxFastValues; ++k) {
      const int channel = plan.channelOfValue[k];
      for (uint32_t v = 0; v < 256; ++v) {
        plan.byPosition8[k][v] =
            static_cast<uint8_t>(channel < 0 ? v : TableValue(plan, channel, v));
      }
    }
    PrepareWordTables8(plan);
  } else {
    for (int c = 0; c < 3; ++c) {
      if (plan.wide || plan.tables[c] == nullptr) continue;
      for (uint32_t v = 0; v < 256; ++v) {
        plan.narrow16[c][v] = static_cast<uint16_t>(TableValue(plan, c, v << 8));
      }
    }
    for (int k = 0; k < kMaxFastValues; ++k) {
      const int channel = plan.channelOfValue[k];
      plan.byValue16[k] = channel < 0 ? nullptr
                          : plan.wide ? static_cast<const uint16_t*>(plan.tables[channel])
                                      : plan.narrow16[channel];
    }
  }
}

bool IsPacked(const TablePlan& plan) {
  const RawBitmapRecord& layout = *plan.layout;
  const int32_t values = layout.channelCount;
  return values >= 1 && values <= kMaxFastValues && layout.pixelBytes == values * plan.bits / 8;
}

// Byte lookups: each channel's results as bytes (16 bits: the byte b of b x 257), one table
// for channels whose results agree (exposure and gain give all three the same), and which
// bytes of each vector of the period go through which table.
void PrepareByteLookups(TablePlan& plan) {
  const RawBitmapRecord& layout = *plan.layout;
  const int32_t valueBytes = plan.bits / 8;
  int slotOfChannel[3] = {-1, -1, -1};
  int slots = 0;
  for (int k = 0; k < layout.channelCount; ++k) {
    const int channel = plan.channelOfValue[k];
    if (channel < 0 || slotOfChannel[channel] >= 0) continue;
    uint8_t results[256];
    for (uint32_t v = 0; v < 256; ++v) {
      results[v] = static_cast<uint8_t>(plan.bits == 8 ? TableValue(plan, channel, v)
                                                       : TableValue(plan, channel, v << 8) >> 8);
    }
    int slot = 0;
    while (slot < slots && std::memcmp(plan.byChannel8[slot], results, 256) != 0) ++slot;
    if (slot == slots) std::memcpy(plan.byChannel8[slots++], results, 256);
    slotOfChannel[channel] = slot;
  }
  plan.bytePeriod = 64 % layout.pixelBytes == 0 ? 1 : 3;
  for (int p = 0; p < plan.bytePeriod; ++p) {
    for (int i = 0; i < 64; ++i) {
      const int32_t value = (64 * p + i) % layout.pixelBytes / valueBytes;
      const int channel = plan.channelOfValue[value];
      if (channel >= 0) plan.byteLanes[p][slotOfChannel[channel]] |= uint64_t{1} << i;
      plan.pixelOfByte[p][i] = static_cast<uint8_t>((64 * p + i) / layout.pixelBytes);
    }
  }
  plan.vectorTables = slots;
}

void PrepareVectorTables(TablePlan& plan) {
  plan.vectorTables = 0;
  plan.bytePeriod = 1;
  std::memset(plan.byteLanes, 0, sizeof plan.byteLanes);
  // Wide tables at 16 bits keep the scalar rows (see table_apply_avx512.cpp).
  if (IsPacked(plan) && !(plan.bits == 16 && plan.wide)) PrepareByteLookups(plan);
}

// forms: the set's vector rows, null where it has none.
void ChooseRows(TablePlan& plan, bool reference, const TableRowForms* forms) {
  plan.vectorTables = 0;
  if (reference) {
    plan.plainRow = &ReferenceRow;
    plan.maskedRow = &ReferenceRowMasked;
    return;
  }
  ChooseScalarRows(plan);
  if (forms != nullptr) {
    PrepareVectorTables(plan);
    if (PlainRowFn row = forms->plainRowFor(plan)) plan.plainRow = row;
    if (MaskedRowFn row = forms->maskedRowFor(plan)) plan.maskedRow = row;
  }
}

int32_t PreparePlan(TablePlan& plan, const rawfx::FilterJob& job, int32_t jobKind,
                    const RawBitmapRecord& layout, bool reference, const TableRowForms* forms);

}  // namespace

constinit const rawfx::VectorDispatch<TableRowForms> kTableRowDispatch({
    .avx2 = RAWFX_X86_FORMS(&avx2::kTableRowForms),
    .avx512vbmi = RAWFX_X86_FORMS(&avx512vbmi::kTableRowForms),
});

int ChannelAt(const RawBitmapRecord& layout, int32_t position) {
  if (position == layout.redIndex) return 0;
  if (layout.channelCount <= 2) return -1;  // grey: the one channel at redIndex
  if (position == layout.greenIndex) return 1;
  if (position == layout.blueIndex) return 2;
  return -1;
}

int32_t PrepareTablePlan(TablePlan& plan, const rawfx::FilterJob& job, int32_t jobKind,
                         const RawBitmapRecord& layout) {
  return PreparePlan(plan, job, jobKind, layout, false, kTableRowDispatch.Best());
}

int32_t PrepareTablePlan(TablePlan& plan, const rawfx::FilterJob& job, int32_t jobKind,
                         const RawBitmapRecord& layout, rawfx::VectorIsa isa) {
  return PreparePlan(plan, job, jobKind, layout, isa == rawfx::VectorIsa::kReference,
                     kTableRowDispatch.On(isa));
}

namespace {

int32_t PreparePlan(TablePlan& plan, const rawfx::FilterJob& job, int32_t jobKind,
                    const RawBitmapRecord& layout, bool reference, const TableRowForms* forms) {
  if (jobKind == rawfx::engine::kJobKindTables) {
    // A 72-byte job: there is no wideTables byte to read.
    const auto& tables = reinterpret_cast<const rawfx::ByteTablesJob&>(job);
    plan.tables[0] = tables.redTable;
    plan.tables[1] = tables.greenTable;
    plan.tables[2] = tables.blueTable;
    plan.wide = false;
  } else if (jobKind == rawfx::engine::kJobKindWideTables) {
    const auto& tables = reinterpret_cast<const rawfx::LookupTablesJob&>(job);
    if (tables.wideTables > 1) return rawfx::StatusInvalidArgument;
    plan.tables[0] = tables.redTable;
    plan.tables[1] = tables.greenTable;
    plan.tables[2] = tables.blueTable;
    plan.wide = tables.wideTables == 1;
  } else {
    return rawfx::StatusInvalidArgument;
  }
  plan.layout = &layout;
  plan.bits = layout.bitsPerChannel;
  if (plan.bits != 8 && plan.bits != 16) return rawfx::StatusUnsupportedDepth;
  const int32_t valueBytes = plan.bits / 8;
  for (int32_t k = 0; k < layout.channelCount; ++k) {
    const int channel = ChannelAt(layout, k * valueBytes);
    if (channel >= 0 && plan.tables[channel] == nullptr) return rawfx::StatusInvalidArgument;
  }
  PrepareFastTables(plan);
  ChooseRows(plan, reference, forms);
  return 0;
}

}  // namespace

void AttachPlan(rawfx::FilterJob& job, const TablePlan* plan) {
  static_assert(sizeof plan <= sizeof job.engineWords12);
  std::memcpy(job.engineWords12, &plan, sizeof plan);
}

const TablePlan& PlanOf(const rawfx::FilterJob& job) {
  const TablePlan* plan;
  std::memcpy(&plan, job.engineWords12, sizeof plan);
  return *plan;
}

int32_t TableRows(rawfx::RowRange* range) {
  const TablePlan& plan = PlanOf(*range->job);
  const int32_t width = range->job->width;
  return rawfx::ForEachRow(
      *range, [&](int32_t, uint8_t* src, uint8_t* dst) { plan.plainRow(plan, src, dst, width); });
}

int32_t TableRowsMasked(rawfx::RowRange* range) {
  const TablePlan& plan = PlanOf(*range->job);
  rawfx::FilterJob& job = *range->job;
  return rawfx::ForEachRow(*range, [&](int32_t y, uint8_t* src, uint8_t* dst) {
    plan.maskedRow(plan, src, dst, job.width, job.maskReader, y);
  });
}

}  // namespace rawcompanion
