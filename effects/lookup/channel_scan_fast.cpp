// The fast scans over a whole image. Results equal the reference scans in channel_scan.cpp for
// every source they accept; the differential test in tests/lookup holds them to that.
#include <cstdint>

#include "effects/lookup/channel_scan.h"
#include "effects/lookup/channel_scan_rows.h"

namespace rawfx {
namespace {

// VisitRangeRows picks the accumulator from the layout and `forms`; the lambda then feeds it the
// whole image on the calling thread.
template <class Sample>
void FastRanges(const RangeGroupsForms* forms, const RawBitmapRecord& source,
                const ScanChannels& channels, ChannelRange (&ranges)[3]) {
  // The accumulator is a local of VisitRangeRows, so both the scan and the fold have to happen
  // inside this callback.
  VisitRangeRows(
      RangeLayoutOf(source, channels, sizeof(Sample)),
      [&](auto& rows) {
        ScanEveryRow(source, rows);
        // The fold first resets all three ranges to {kMax, 0}, so what the caller left in them is
        // lost, and a grey source leaves entries 1 and 2 at {255, 0} for 8-bit samples.
        FoldRanges(rows, static_cast<int32_t>(SampleTraits<Sample>::kMax), ranges);
      },
      forms);
}

}  // namespace

// For example, 4-byte pixels get 64 lanes and 3-byte pixels 48, while 5 divides neither 16 nor 48
// and gives 0.
bool FastRangeScanApplies8(const RawBitmapRecord& source, const ScanChannels& channels) {
  return RangeLanesOf(RangeLayoutOf(source, channels, 1)) != 0;
}

// An odd pixel size or channel offset gives 0 here, since samples must be whole 16-bit values.
bool FastRangeScanApplies16(const RawBitmapRecord& source, const ScanChannels& channels) {
  return RangeLanesOf(RangeLayoutOf(source, channels, 2)) != 0;
}

// Where no lanes apply, VisitRangeRows gives the reference accumulator.
void ChannelRangesFast8(const RawBitmapRecord& source, const ScanChannels& channels,
                        ChannelRange (&ranges)[3]) {
  FastRanges<uint8_t>(kRangeGroupsDispatch.Best(), source, channels, ranges);
}

void ChannelRangesFast16(const RawBitmapRecord& source, const ScanChannels& channels,
                         ChannelRange (&ranges)[3]) {
  FastRanges<uint16_t>(kRangeGroupsDispatch.Best(), source, channels, ranges);
}

void ChannelRangesFastOn8(VectorIsa isa, const RawBitmapRecord& source,
                          const ScanChannels& channels, ChannelRange (&ranges)[3]) {
  FastRanges<uint8_t>(kRangeGroupsDispatch.On(isa), source, channels, ranges);
}

void ChannelRangesFastOn16(VectorIsa isa, const RawBitmapRecord& source,
                           const ScanChannels& channels, ChannelRange (&ranges)[3]) {
  FastRanges<uint16_t>(kRangeGroupsDispatch.On(isa), source, channels, ranges);
}

void ChannelHistogramsFast(const RawBitmapRecord& source, const ScanChannels& channels,
                           Histograms& histograms) {
  // FoldHistograms clears the bins before adding, so counts do not build up over calls.
  VisitHistogramRows(HistogramLayoutOf(source, channels), [&](auto& rows) {
    ScanEveryRow(source, rows);
    FoldHistograms(rows, histograms);
  });
}

}  // namespace rawfx
