// Small row workers of the tests' own that record what the engine gave them. Each writes the
// inverted source bytes of its rows into the destination, so a result shows which rows ran.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "companion/companion.h"
#include "framework/row_worker.h"

namespace companion_test {

struct Probe {
  explicit Probe(int32_t rows) : hits(static_cast<size_t>(rows)) {}
  std::vector<std::atomic<int>> hits;  // per row: how often a worker processed it
  std::atomic<int> plainCalls{0};
  std::atomic<int> maskedCalls{0};
  std::mutex mutex;
  std::vector<std::pair<int32_t, int32_t>> ranges;
  // Cancellation tests: rows wait at the gate while it is closed; cancelRow sets `cancelled`.
  std::atomic<bool> gateOpen{true};
  std::atomic<int> entered{0};
  int32_t cancelRow = -1;
};

struct ProbeJob {
  rawfx::FilterJob header;
  Probe* probe;
};

inline int32_t ProbeRange(rawfx::RowRange* range, std::atomic<int>& calls) {
  rawfx::FilterJob& job = *range->job;
  Probe& probe = *rawfx::JobAs<ProbeJob>(job).probe;
  calls.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.ranges.emplace_back(range->firstRow, range->endRow);
  }
  probe.entered.fetch_add(1);
  const size_t bytes = static_cast<size_t>(job.width) * static_cast<size_t>(job.srcPixelBytes);
  return rawfx::ForEachRow(*range, [&](int32_t y, uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < 10000 && !probe.gateOpen.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    probe.hits[static_cast<size_t>(y)].fetch_add(1);
    for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    if (y == probe.cancelRow) {
      std::atomic_ref<uint8_t>(job.cancelled).store(1);
    }
  });
}

inline int32_t ProbeRows(rawfx::RowRange* range) {
  return ProbeRange(range, rawfx::JobAs<ProbeJob>(*range->job).probe->plainCalls);
}
inline int32_t ProbeRowsMasked(rawfx::RowRange* range) {
  return ProbeRange(range, rawfx::JobAs<ProbeJob>(*range->job).probe->maskedCalls);
}

// Keeps the engine's thread count for one test and restores the default afterwards.
struct ThreadCountScope {
  explicit ThreadCountScope(int threads) { rawcompanion::SetThreadCount(threads); }
  ~ThreadCountScope() { rawcompanion::SetThreadCount(0); }
};

}  // namespace companion_test
