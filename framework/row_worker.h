// The conventions every row worker keeps: the row loop, progress, cancellation after a row,
// `finished` on every way out, and the mask blend.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/filter_job.h"

namespace rawfx {

template <class Payload>
const Payload& PayloadOf(const FilterJob& job) {
  return reinterpret_cast<const Payload&>(job);
}

inline void CountRow(FilterJob& job) {
  std::atomic_ref<int32_t>(job.rowsDone).fetch_add(1, std::memory_order_relaxed);
}

inline bool IsCancelled(FilterJob& job) {
  return std::atomic_ref<uint8_t>(job.cancelled).load(std::memory_order_relaxed) != 0;
}

inline void MarkFinished(RowRange& range) {
  std::atomic_ref<uint8_t>(range.finished).store(1, std::memory_order_release);
}

// Runs processRow(y, srcRow, dstRow) for each row of the range, counting each row and
// stopping after a row once the job is cancelled. Returns the worker's result, 0.
template <class ProcessRow>
int32_t ForEachRow(RowRange& range, ProcessRow&& processRow) {
  FilterJob& job = *range.job;
  for (int32_t y = range.firstRow; y < range.endRow; ++y) {
    uint8_t* src = job.srcPixels + static_cast<intptr_t>(y) * job.srcRowBytes;
    uint8_t* dst = job.dstPixels + static_cast<intptr_t>(y) * job.dstRowBytes;
    processRow(y, src, dst);
    CountRow(job);
    if (IsCancelled(job)) break;
  }
  MarkFinished(range);
  return 0;
}

// One mask row: the handle fetched once per row, one value per pixel.
class MaskRow8 {
 public:
  MaskRow8(MaskReader* reader, int32_t y)
      : reader_(reader), row_(reader->table->MaskRow8(reader, y)) {}
  uint8_t operator()(int32_t x) const { return reader_->table->MaskValue8(reader_, row_, x); }

 private:
  MaskReader* reader_;
  MaskRowHandle row_;
};

class MaskRow16 {
 public:
  MaskRow16(MaskReader* reader, int32_t y)
      : reader_(reader), row_(reader->table->MaskRow16(reader, y)) {}
  uint16_t operator()(int32_t x) const { return reader_->table->MaskValue16(reader_, row_, x); }

 private:
  MaskReader* reader_;
  MaskRowHandle row_;
};

// m weights the source: 0 stores the effect's value exactly (the shift alone would lower it),
// the largest value (nearly) the source. The division is a shift, so 255 under a mask of 255
// blends to 254.
constexpr uint8_t BlendMask8(uint32_t m, uint32_t source, uint32_t effect) {
  if (m == 0) return static_cast<uint8_t>(effect);
  return static_cast<uint8_t>((m * source + (255u - m) * effect) >> 8);
}

// The sum reaches at most 65535 x 65535 and fits unsigned 32-bit arithmetic.
constexpr uint16_t BlendMask16(uint32_t m, uint32_t source, uint32_t effect) {
  if (m == 0) return static_cast<uint16_t>(effect);
  return static_cast<uint16_t>((m * source + (65535u - m) * effect) >> 16);
}

}  // namespace rawfx
