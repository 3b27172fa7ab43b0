// The two scans the image-dependent tone effects make over a source before building tables:
// the range of each colour channel (contrast stretch) and the histogram of each colour channel
// (equalisation). Each visits every pixel, `height` rows from `pixels`, `rowBytes` apart, and
// `width` pixels per row, `pixelBytes` apart; the mask plays no part and alpha never counts.
//
// The reference scans are the plain loops, one pixel and one counter at a time. The fast scans
// beside them give identical results (shown by a differential test) with fewer dependencies:
// ranges over whole rows in lanes (SSE2 and AVX2 kernels, elsewhere lanes the compiler can
// vectorise), histograms in four interleaved
// copies so that runs of equal values do not wait on one counter, reading a pixel that is a
// machine word in one load. Both are built from the row-at-a-time accumulators of
// channel_scan_rows.h, which the engine's threads also run over ranges of rows.
#pragma once

#include <cstdint>

#include "framework/records.h"
#include "framework/vector_isa.h"

namespace rawfx {

// The channels a scan reads: red, green and blue when the layout has three or more channels,
// otherwise only the grey channel at redIndex. Offsets are bytes inside a pixel.
struct ScanChannels {
  int32_t count;  // 3 or 1
  uint8_t offset[3];
};
ScanChannels ColourChannelsOf(const RawBitmapRecord& source);

struct ChannelRange {
  int32_t low;
  int32_t high;
};

// Minimum and maximum of each channel; an image without pixels leaves every minimum at full
// scale and every maximum at 0. The 16-bit scans read unsigned 16-bit values in machine order.
void ChannelRanges8(const RawBitmapRecord& source, const ScanChannels& channels,
                    ChannelRange (&ranges)[3]);
void ChannelRanges16(const RawBitmapRecord& source, const ScanChannels& channels,
                     ChannelRange (&ranges)[3]);
void ChannelRangesReference8(const RawBitmapRecord& source, const ScanChannels& channels,
                             ChannelRange (&ranges)[3]);
void ChannelRangesReference16(const RawBitmapRecord& source, const ScanChannels& channels,
                              ChannelRange (&ranges)[3]);
void ChannelRangesFast8(const RawBitmapRecord& source, const ScanChannels& channels,
                        ChannelRange (&ranges)[3]);
void ChannelRangesFast16(const RawBitmapRecord& source, const ScanChannels& channels,
                         ChannelRange (&ranges)[3]);
// As the fast scans, with the vector kernels of `isa` (the portable lanes for an instruction
// set without kernels), for the differential test; the fast scans run the best kernels
// (kRangeGroupsDispatch, channel_ranges_simd.h).
void ChannelRangesFastOn8(VectorIsa isa, const RawBitmapRecord& source,
                          const ScanChannels& channels, ChannelRange (&ranges)[3]);
void ChannelRangesFastOn16(VectorIsa isa, const RawBitmapRecord& source,
                           const ScanChannels& channels, ChannelRange (&ranges)[3]);
// The lane scans read whole pixels, so they apply when every channel lies inside a pixel of a
// size they have lanes for (and, at 16 bits, on whole 16-bit values).
bool FastRangeScanApplies8(const RawBitmapRecord& source, const ScanChannels& channels);
bool FastRangeScanApplies16(const RawBitmapRecord& source, const ScanChannels& channels);

// One 256-bin histogram per channel, cleared first. 8-bit sources count the byte at each
// channel offset; other depths count the high-order byte of the 16-bit value there (v >> 8),
// the byte by which a 256-entry table is applied to a 16-bit sample. Counters wrap modulo 2^32
// rather than overflow (no image the companion can make comes near).
using Histograms = uint32_t[3][256];
void ChannelHistograms(const RawBitmapRecord& source, const ScanChannels& channels,
                       Histograms& histograms);
void ChannelHistogramsReference(const RawBitmapRecord& source, const ScanChannels& channels,
                                Histograms& histograms);
void ChannelHistogramsFast(const RawBitmapRecord& source, const ScanChannels& channels,
                           Histograms& histograms);

}  // namespace rawfx
