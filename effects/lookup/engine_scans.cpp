/*
 * Finds per-channel histograms, or the darkest and brightest values, by handing a scan job to the
 * engine, with a scan on the calling thread as the fallback. The entry points keep the job in
 * their own frame and RunOnEngine starts it; the row workers gather privately, then fold into the
 * job's shared partials with relaxed atomics. The partials are merged only after RunRows has
 * returned and the row count matches, so until then the caller's output is untouched.
 */
#include "effects/lookup/engine_scans.h"

#include <atomic>

#include "effects/lookup/channel_scan_rows.h"
#include "framework/filter_job.h"
#include "framework/row_worker.h"

namespace rawfx {
namespace {

// Workers take no locks: every add into a partial must be a plain atomic instruction.
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);

// A worker reaches this record through range->job and JobAs. It lives in the frame of
// ScanHistograms, so no worker may touch it once RunRows has returned.
struct HistogramScanJob {
  FilterJob header;
  ScanLayout layout;
  uint32_t tickets;  // one per worker call
  Histograms partials[kScanPartials];
};

struct RangeScanJob {
  FilterJob header;
  ScanLayout layout;
  uint32_t tickets;
  ChannelRange partials[kScanPartials][3];  // each starts at {full scale, 0}
};

// fetch_add returns the old value, so the first 16 calls get partials 0 to 15 and the 17th shares
// partial 0 again. A wrapped counter does no harm, since 16 divides 2^32.
uint32_t TakePartial(uint32_t& tickets) {
  return std::atomic_ref<uint32_t>(tickets).fetch_add(1, std::memory_order_relaxed) % kScanPartials;
}

void LowerTo(int32_t& bound, int32_t value) {
  std::atomic_ref<int32_t> at(bound);
  int32_t seen = at.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the test runs again on the current bound. With bound 40 and
  // value 12, if another worker stores 9 first, seen becomes 9, 12 < 9 fails and the lower 9
  // stays.
  while (value < seen && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void RaiseTo(int32_t& bound, int32_t value) {
  std::atomic_ref<int32_t> at(bound);
  int32_t seen = at.load(std::memory_order_relaxed);
  while (value > seen && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

int32_t HistogramScanRows(RowRange* range) {
  HistogramScanJob& job = JobAs<HistogramScanJob>(*range->job);
  int32_t result = 0;
  VisitHistogramRows(job.layout, [&](auto& rows) {
    result = ForEachRow(
        *range, [&](int32_t, uint8_t* src, uint8_t*) { rows.Row(src); },
        [&] {
          Histograms& partial = job.partials[TakePartial(job.tickets)];
          rows.Fold([&](int32_t c, int32_t v, uint32_t count) {
            std::atomic_ref<uint32_t>(partial[c][v]).fetch_add(count, std::memory_order_relaxed);
          });
        });
  });
  return result;
}

int32_t RangeScanRows(RowRange* range) {
  RangeScanJob& job = JobAs<RangeScanJob>(*range->job);
  int32_t result = 0;
  VisitRangeRows(job.layout, [&](auto& rows) {
    result = ForEachRow(
        *range, [&](int32_t, uint8_t* src, uint8_t*) { rows.Row(src); },
        [&] {
          ChannelRange(&partial)[3] = job.partials[TakePartial(job.tickets)];
          rows.Fold([&](int32_t c, ChannelRange seen) {
            LowerTo(partial[c].low, seen.low);
            RaiseTo(partial[c].high, seen.high);
          });
        });
  });
  return result;
}

// True when the engine ran every row once; the partials are then complete.
bool RunOnEngine(FilterBase& base, const RawBitmapRecord& source, FilterJob& header,
                 RowWorker worker) {
  // The scan reads the source and writes nothing: the source stands as the destination too.
  auto* record = const_cast<RawBitmapRecord*>(&source);  // the header's fields are not const
  FillJobHeader(header, record, record, nullptr);
  const int32_t status = base.status;
  base.engine->RunRows(&base, &header, worker, engine::kRunModeRows);
  base.status = status;
  return header.rowsDone == header.height;
}

template <class Sample>
void ScanRanges(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                ChannelRange (&ranges)[3]) {
  constexpr int32_t kFullScale = static_cast<int32_t>(SampleTraits<Sample>::kMax);
  if (ScansOnEngine(base, source)) {
    RangeScanJob job{};
    job.layout = RangeLayoutOf(source, channels, sizeof(Sample));
    for (auto& partial : job.partials) {
      // The job starts zero-filled, and a low of 0 would win every minimum. Starting at {full
      // scale, 0} makes a partial that no worker took neutral in the merge: for 8 bits, merging
      // {255, 0} into {30, 200} leaves {30, 200}.
      for (ChannelRange& range : partial) range = ChannelRange{kFullScale, 0};
    }
    if (RunOnEngine(*base, source, job.header, &RangeScanRows)) {
      for (ChannelRange& range : ranges) range = ChannelRange{kFullScale, 0};
      for (const auto& partial : job.partials) {
        for (int32_t c = 0; c < 3; ++c) MergeRange(ranges[c], partial[c]);
      }
      return;
    }
  }
  if constexpr (sizeof(Sample) == 1) {
    ChannelRanges8(source, channels, ranges);
  } else {
    ChannelRanges16(source, channels, ranges);
  }
}

}  // namespace

// RunOnEngine uses the engine and its RunRows slot without checking them, so this test has to come
// first. base is tested before its engine is read.
bool ScansOnEngine(const FilterBase* base, const RawBitmapRecord& source) {
  if (base == nullptr || base->engine == nullptr || base->engine->RunRows == nullptr) return false;
  if (source.pixels == nullptr || source.width <= 0 || source.height <= 0) return false;
  return source.bitsPerChannel == 8 || source.bitsPerChannel == 16;
}

void ScanHistograms(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                    Histograms& histograms) {
  if (ScansOnEngine(base, source)) {
    // The braces zero the ticket counter and all 16 partials, which the adds rely on. The partials
    // take 48 KiB of this stack frame.
    HistogramScanJob job{};
    job.layout = HistogramLayoutOf(source, channels);
    if (RunOnEngine(*base, source, job.header, &HistogramScanRows)) {
      for (auto& histogram : histograms) {
        for (uint32_t& count : histogram) count = 0;
      }
      for (const Histograms& partial : job.partials) {
        for (int32_t c = 0; c < 3; ++c) {
          for (int32_t v = 0; v < 256; ++v) AddCount(histograms, c, v, partial[c][v]);
        }
      }
      return;
    }
  }
  ChannelHistograms(source, channels, histograms);
}

void ScanRanges8(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                 ChannelRange (&ranges)[3]) {
  ScanRanges<uint8_t>(base, source, channels, ranges);
}

void ScanRanges16(FilterBase* base, const RawBitmapRecord& source, const ScanChannels& channels,
                  ChannelRange (&ranges)[3]) {
  ScanRanges<uint16_t>(base, source, channels, ranges);
}

}  // namespace rawfx
