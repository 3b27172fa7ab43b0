/*
 * Finds per-channel ranges and histograms of an image, choosing between plain and fast scans. A
 * reference scan builds a row accumulator from the layout, feeds it through ScanEveryRow and folds
 * the result into the caller's array. Range scans test the layout before taking the fast path,
 * while histograms take it unconditionally.
 */
#include "effects/lookup/channel_scan.h"

#include "effects/lookup/channel_scan_rows.h"
#include "effects/lookup/sample.h"

namespace rawfx {

// Two-channel layouts also count as grey. The grey offset fills all three entries, so none is left
// unset, but count stays 1.
ScanChannels ColourChannelsOf(const RawBitmapRecord& source) {
  if (source.channelCount >= 3) {
    return ScanChannels{3, {source.redIndex, source.greenIndex, source.blueIndex}};
  }
  return ScanChannels{1, {source.redIndex, source.redIndex, source.redIndex}};
}

namespace {

template <class Sample>
void RangesReference(const RawBitmapRecord& source, const ScanChannels& channels,
                     ChannelRange (&ranges)[3]) {
  // The sample size goes into the layout because source offsets are in bytes, whatever the sample
  // type.
  RangeRowsReference<Sample> rows(RangeLayoutOf(source, channels, sizeof(Sample)));
  ScanEveryRow(source, rows);
  FoldRanges(rows, static_cast<int32_t>(SampleTraits<Sample>::kMax), ranges);
}

}  // namespace

void ChannelRangesReference8(const RawBitmapRecord& source, const ScanChannels& channels,
                             ChannelRange (&ranges)[3]) {
  RangesReference<uint8_t>(source, channels, ranges);
}

void ChannelRangesReference16(const RawBitmapRecord& source, const ScanChannels& channels,
                              ChannelRange (&ranges)[3]) {
  RangesReference<uint16_t>(source, channels, ranges);
}

void ChannelRanges8(const RawBitmapRecord& source, const ScanChannels& channels,
                    ChannelRange (&ranges)[3]) {
  // The fallback gives layouts the lanes cannot handle the same result, only by the plain loop.
  if (FastRangeScanApplies8(source, channels)) {
    ChannelRangesFast8(source, channels, ranges);
  } else {
    ChannelRangesReference8(source, channels, ranges);
  }
}

void ChannelRanges16(const RawBitmapRecord& source, const ScanChannels& channels,
                     ChannelRange (&ranges)[3]) {
  if (FastRangeScanApplies16(source, channels)) {
    ChannelRangesFast16(source, channels, ranges);
  } else {
    ChannelRangesReference16(source, channels, ranges);
  }
}

void ChannelHistogramsReference(const RawBitmapRecord& source, const ScanChannels& channels,
                                Histograms& histograms) {
  // No sample type is chosen here, unlike for ranges: one accumulator serves both depths, as bins
  // are always indexed by a byte.
  HistogramRowsReference rows(HistogramLayoutOf(source, channels));
  ScanEveryRow(source, rows);
  FoldHistograms(rows, histograms);
}

void ChannelHistograms(const RawBitmapRecord& source, const ScanChannels& channels,
                       Histograms& histograms) {
  // The interleaved counting suits every layout; the reference stays as its yardstick.
  ChannelHistogramsFast(source, channels, histograms);
}

}  // namespace rawfx
