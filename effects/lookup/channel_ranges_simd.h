// The vector kernels of the range scan: the minimum and maximum of every lane of a row, a lane
// being one sample position inside a group of `groupBytes` bytes that repeats along the row.
// The groups are 16 bytes for pixels whose size divides 16 (every 16-byte vector then holds
// the same positions of whole pixels) and 48 bytes for pixels of three or six samples.
//
// A kernel works through as many whole groups as it can take in steps of its vectors (four
// 32-byte vectors for 16-byte groups, three for two 48-byte groups), merges what it saw into low[k]
// and high[k] for k below groupBytes / sampleBytes (samples of the accumulator's type, unsigned, in
// machine order) and returns how many bytes it consumed; the caller scans the rest of the row
// one sample at a time. Minimum and maximum do not depend on order, so the lanes come out as
// the one-sample-at-a-time scan's exactly.
#pragma once

#include <cstdint>

namespace rawfx {

using RangeGroupsFn = int64_t (*)(const uint8_t* row, int64_t bytes, uint8_t* low, uint8_t* high);

// One instruction set's kernels: the kernel for a sample size and group, null where it has none.
// Only AVX2 has kernels: for SSE2 (and NEON) the compiler vectorises the portable lanes of
// channel_scan_rows.h as well as hand-written SSE2 kernels did, which measured no faster.
struct RangeGroupsForms {
  RangeGroupsFn (*groupsFor)(int32_t sampleBytes, int32_t groupBytes);
};

namespace avx2 {
extern const RangeGroupsForms kRangeGroupsForms;
}

// The per-set files include this header, so the dispatch over them (kRangeGroupsDispatch) is
// declared with the baseline code that reads it, in channel_scan_rows.h.

}  // namespace rawfx
