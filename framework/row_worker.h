// The conventions every row worker keeps: the row loop, progress, cancellation after a row,
// `finished` on every way out, and the mask blend.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/filter_job.h"
#include "framework/samples.h"

namespace rawfx {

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
// stopping after a row once the job is cancelled, then gathered() once, then marks the range
// finished. Returns the worker's result, 0.
//
// gathered() is for workers that collect results rather than write rows: it hands them over
// before `finished`, so that whoever has waited for every range to finish sees them all.
template <class ProcessRow, class Gathered>
int32_t ForEachRow(RowRange& range, ProcessRow&& processRow, Gathered&& gathered) {
  FilterJob& job = *range.job;
  for (int32_t y = range.firstRow; y < range.endRow; ++y) {
    uint8_t* src = job.srcPixels + static_cast<intptr_t>(y) * job.srcRowBytes;
    uint8_t* dst = job.dstPixels + static_cast<intptr_t>(y) * job.dstRowBytes;
    processRow(y, src, dst);
    CountRow(job);
    if (IsCancelled(job)) break;
  }
  gathered();
  MarkFinished(range);
  return 0;
}

template <class ProcessRow>
int32_t ForEachRow(RowRange& range, ProcessRow&& processRow) {
  return ForEachRow(range, processRow, [] {});
}

// One mask row: the handle fetched once per row, one value per pixel. 8-bit values come
// through slots 1 and 2 of the reader's table, 16-bit ones through slots 4 and 5.
template <class Sample>
class MaskRow {
 public:
  static constexpr bool kPresent = true;
  MaskRow(MaskReader* reader, int32_t y) : reader_(reader), row_(RowOf(reader, y)) {}
  uint32_t operator()(int32_t x) const {
    if constexpr (sizeof(Sample) == 1) {
      return reader_->table->MaskValue8(reader_, row_, x);
    } else {
      return reader_->table->MaskValue16(reader_, row_, x);
    }
  }

 private:
  static MaskRowHandle RowOf(MaskReader* reader, int32_t y) {
    if constexpr (sizeof(Sample) == 1) {
      return reader->table->MaskRow8(reader, y);
    } else {
      return reader->table->MaskRow16(reader, y);
    }
  }
  MaskReader* reader_;
  MaskRowHandle row_;
};
using MaskRow8 = MaskRow<uint8_t>;
using MaskRow16 = MaskRow<uint16_t>;

// The plain workers' stand-in for a mask row: every value 0, the full effect. A worker body
// written over a mask type serves the plain and the masked worker, and the compiler drops the
// blend from the plain one.
struct NoMask {
  static constexpr bool kPresent = false;
  NoMask() = default;
  NoMask(MaskReader* /*reader*/, int32_t /*y*/) {}
  constexpr uint32_t operator()(int32_t /*x*/) const { return 0; }
};

// m weights the source: 0 stores the effect's value exactly (the shift alone would lower it),
// the largest value (nearly) the source. The division is a shift, so 255 under a mask of 255
// blends to 254. The 16-bit sum reaches at most 65535 x 65535 and fits unsigned 32 bits.
template <class Sample>
constexpr Sample BlendMask(uint32_t m, uint32_t source, uint32_t effect) {
  if (m == 0) return static_cast<Sample>(effect);
  return static_cast<Sample>((m * source + (SampleTraits<Sample>::kMax - m) * effect) >>
                             SampleTraits<Sample>::kShift);
}
constexpr uint8_t BlendMask8(uint32_t m, uint32_t source, uint32_t effect) {
  return BlendMask<uint8_t>(m, source, effect);
}
constexpr uint16_t BlendMask16(uint32_t m, uint32_t source, uint32_t effect) {
  return BlendMask<uint16_t>(m, source, effect);
}

// The masked row skeleton: ForEachRow with the row's mask handle fetched before its first
// pixel. processRow(y, srcRow, dstRow, mask) reads mask(x) per pixel; with Mask = NoMask it is
// the plain worker. A masked worker handed no mask reader runs as the plain one rather than
// calling through a null table, so processRow takes its mask as `const auto&`.
template <class Mask, class ProcessRow>
int32_t ForEachMaskedRow(RowRange& range, ProcessRow&& processRow) {
  if constexpr (Mask::kPresent) {
    if (range.job->maskReader == nullptr) {
      return ForEachMaskedRow<NoMask>(range, processRow);
    }
  }
  MaskReader* reader = range.job->maskReader;
  return ForEachRow(range, [&](int32_t y, uint8_t* srcRow, uint8_t* dstRow) {
    const Mask mask(reader, y);
    processRow(y, srcRow, dstRow, mask);
  });
}

// Blends the effect's values, already written into the destination pixel, back towards the
// source pixel: every channel below `channels` except `skip`, only where m is not 0.
template <class Sample>
inline void BlendPixelTowardsSource(uint32_t m, const uint8_t* srcPixel, uint8_t* dstPixel,
                                    int32_t channels, int32_t skip) {
  if (m == 0) return;
  for (int32_t k = 0; k < channels; ++k) {
    if (k == skip) continue;
    uint8_t* d = dstPixel + k * static_cast<intptr_t>(sizeof(Sample));
    const Sample s = LoadSample<Sample>(srcPixel + k * static_cast<intptr_t>(sizeof(Sample)));
    StoreSample<Sample>(d, BlendMask<Sample>(m, s, LoadSample<Sample>(d)));
  }
}

}  // namespace rawfx
