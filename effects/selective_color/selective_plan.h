// What the vector path settles once per worker call: whether it applies to the job at all,
// the exact integer bounds that stand in for the distance and circle tests, the layout's
// shuffle controls, and, per row, each circle's interval of columns.
#pragma once

#include <cstdint>

#include "effects/selective_color/selective_rows.h"
#include "effects/selective_color/selective_simd.h"
#include "framework/filter_job.h"

namespace rawfx {

// The circles of the job's positional colours: for a row, the columns whose squared distance
// to the centre stays within the bound, found with one exact integer square root.
struct CircleRows {
  int32_t count = 0;
  uint64_t bound[10];  // the largest sum of squares the circle test passes
  int32_t centerX[10], centerY[10];
  int32_t first[10], last[10];  // of the current row
  void ForRow(int32_t y, int32_t width);
};

enum class VectorWork : int32_t { kSelective, kBackgroundMask };

// True, with the plan filled in, when the vector path gives the reference's bytes for this
// job: the payload's own background functions (selective colour), pixels whose channels lie
// inside them, source and destination either the same pixels or apart, and circles whose
// tests fit 64-bit sums. Otherwise the worker takes the reference path.
// fns: the instruction set's rows (null: none, the reference path); valueBytes is the
// worker's depth: 1 or 2.
bool PlanVectorRows(const VectorRowFns* fns, const FilterJob& job, VectorWork work,
                    int32_t valueBytes, VectorPlan& plan, CircleRows& circles,
                    Stores stores = Stores::kBySize);

// How many pixels at the start of every row of the job the vectors cover, reading and
// writing only inside the row.
int32_t VectorPixels(const VectorPlan& plan, const FilterJob& job);

// The largest sum of squares whose single-precision rounding the circle test of `radius`
// passes; false when the test passes sums of 2^64 and more but not every sum.
enum class CircleKind : int32_t { kNever, kAlways, kBounded, kBeyond64Bits };
CircleKind ClassifyCircle(float radius, uint64_t* bound);

// The largest weighted sum of squares whose distance (the 8-bit or the 16-bit one) is at
// most `limit`.
int64_t SquaredDistanceBound(uint32_t limit, int32_t valueBytes);

// floor(sqrt(n)).
uint64_t IntegerSquareRoot(uint64_t n);

}  // namespace rawfx
