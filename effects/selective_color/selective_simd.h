// The vector path of the selective-colour and background-mask workers: a row's pixels a
// vector at a time, compiled once per instruction set (selective_sse2.cpp, selective_avx2.cpp).
// Everything it needs is settled once per worker call into a VectorPlan by the baseline code
// (selective_plan.cpp), which also runs the row loop and the pixels the vectors leave over.
// Only records and declarations live here: no inline function may be shared with the
// per-instruction-set files, or the linker could keep their copy for every caller.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"

namespace rawfx {

// One kept colour as the vectors test it. The weighted sum of squares S of the test colour t
// against the key k is P - D + K with P = 2 tr^2 + 4 tg^2 + 3 tb^2 (once per pixel),
// D = 4 kr tr + 8 kg tg + 6 kb tb and K the key's own part; the colour's distance limit is an
// exact bound on S, so the test is P - D <= bound - K. For 8-bit channels every term is an
// int32 and the weights fit 16 bits (16-bit multiply-adds); for 16-bit ones every term is an
// integer below 2^37, exact in double precision.
struct VectorColor {
  int32_t pairWeight8;  // 4 kr in the low 16 bits, 8 kg in the high 16 bits
  int32_t blueWeight8;  // 6 kb
  int32_t boundPlus1;   // bound - K + 1: the test is D + boundPlus1 > P
  double weight16[3];
  double bound16;
  // The same 16-bit test in single precision, with a margin: every product and sum of
  // P - D rounds by at most 2^-24 of its size (below 2^37), and the error of the whole,
  // thresholds included, stays below 2^15; the margins are 2^17.
  float weight16f[3];
  float passBelow16;  // bound - K - 2^17: at or below it the colour matches
  float failAbove16;  // bound - K + 2^17: above it the colour does not
  int32_t circle;     // -1: no circle test; otherwise the index of its row interval
};

struct VectorRowFns;

enum class VectorBackground : int32_t { kGrey, kSepia };

struct VectorPlan {
  const VectorRowFns* fns;  // the instruction set's rows
  int32_t lanes;            // pixels per vector: fns->lanes
  int32_t valueBytes;       // 1 or 2
  int32_t colorCount;       // colours that can match, in the payload's order
  VectorColor colors[10];
  bool keepsAll;  // some colour matches every pixel: no test needed
  bool hasAlpha;  // the source's: test colours scaled by alpha, alpha copied
  float sampleMax;

  int32_t srcStep, dstStep;  // bytes from pixel to pixel
  int32_t srcAt[4];          // byte offsets of red, green, blue and alpha in a source pixel
  int32_t dstAt[4];          // and in a destination pixel
  bool wins[4];              // channel c is the last one written at its destination offset

  VectorBackground background;
  double sepiaOffset[3];  // factor x S for red, green, blue
  // 8-bit sepia of each luma: red | green << 8 | blue << 16.
  alignas(32) int32_t sepiaTable[256];

  // Byte shuffles (AVX2): a vector's pixels come in as 128-bit blocks of 4 (8-bit) or 2
  // (16-bit) pixels; controls per channel for the blocks, and the bytes a store keeps.
  bool shuffleLoads;
  bool shuffleStores;
  bool storeKeepsBytes;  // some byte of a block belongs to no channel written
  bool streamStores;     // whole aligned blocks written past the caches (large destinations)
  alignas(16) uint8_t loadControl[4][2][16];
  alignas(16) uint8_t storeControl[4][2][16];
  alignas(16) uint8_t storeKeep[16];
};

// One row's share of the vector path: its first `count` pixels (a whole number of vectors).
struct VectorRow {
  const uint8_t* src;
  uint8_t* dst;
  int32_t count;
  int32_t y;
  MaskReader* reader;  // null: plain worker
  MaskRowHandle maskRow;
  const int32_t* circleFirst;  // per circle: the first and last column inside it on this row
  const int32_t* circleLast;   // (first > last: none)
};

using VectorRowFn = void (*)(const VectorPlan& plan, const VectorRow& row);

// One instruction set's vector path: its pixels per vector, whether it moves channels by byte
// shuffles (the plan prepares their controls), and its rows for selective colour (plain or
// masked by whether the row has a reader) and the background mask, per depth. Each per-set
// file defines its own; selective_rows.cpp lists them in its VectorDispatch.
struct VectorRowFns {
  int32_t lanes;
  bool shuffles;
  VectorRowFn selective8, selective16, mask8, mask16;
};

namespace sse2 {
extern const VectorRowFns kVectorRowFns;
}
namespace avx2 {
extern const VectorRowFns kVectorRowFns;
}

}  // namespace rawfx
