// How a fast path writes its destination: past the caches for destinations too large to stay
// in them (the default), or always or never, for tests and measurements. Streaming stores pay
// for large destinations on one worker as on many: they skip the line reads, and the
// destination's lines never compete with the source rows' in the first-level cache.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"

namespace rawfx {

enum class Stores : int32_t { kBySize, kCached, kStreaming };

constexpr int64_t kStreamingBytes = int64_t{16} << 20;

// Whether a job's destination is large enough to stream by default.
inline bool LargeDestination(const FilterJob& job) {
  const int64_t rowBytes =
      job.dstRowBytes < 0 ? -int64_t{job.dstRowBytes} : int64_t{job.dstRowBytes};
  return rowBytes * job.height >= kStreamingBytes;
}

}  // namespace rawfx
