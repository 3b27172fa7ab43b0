#include "effects/lookup/channel_scan.h"

#include "effects/lookup/sample.h"

namespace rawfx {

ScanChannels ColourChannelsOf(const RawBitmapRecord& source) {
  if (source.channelCount >= 3) {
    return ScanChannels{3, {source.redIndex, source.greenIndex, source.blueIndex}};
  }
  return ScanChannels{1, {source.redIndex, source.redIndex, source.redIndex}};
}

namespace {

template <class Read>
void RangesReference(const RawBitmapRecord& source, const ScanChannels& channels, int32_t fullScale,
                     Read read, ChannelRange (&ranges)[3]) {
  for (ChannelRange& range : ranges) range = ChannelRange{fullScale, 0};
  const int32_t rows = RowsToScan(source);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* pixel = RowOf(source, y);
    for (int32_t x = 0; x < source.width; ++x, pixel += source.pixelBytes) {
      for (int32_t c = 0; c < channels.count; ++c) {
        const int32_t v = read(pixel + channels.offset[c]);
        if (v < ranges[c].low) ranges[c].low = v;
        if (v > ranges[c].high) ranges[c].high = v;
      }
    }
  }
}

}  // namespace

void ChannelRangesReference8(const RawBitmapRecord& source, const ScanChannels& channels,
                             ChannelRange (&ranges)[3]) {
  RangesReference(
      source, channels, 255, [](const uint8_t* at) { return *at; }, ranges);
}

void ChannelRangesReference16(const RawBitmapRecord& source, const ScanChannels& channels,
                              ChannelRange (&ranges)[3]) {
  RangesReference(source, channels, 65535, Load16, ranges);
}

void ChannelRanges8(const RawBitmapRecord& source, const ScanChannels& channels,
                    ChannelRange (&ranges)[3]) {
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
  for (auto& histogram : histograms) {
    for (uint32_t& count : histogram) count = 0;
  }
  const bool bytes = source.bitsPerChannel == 8;
  const int32_t rows = RowsToScan(source);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* pixel = RowOf(source, y);
    for (int32_t x = 0; x < source.width; ++x, pixel += source.pixelBytes) {
      for (int32_t c = 0; c < channels.count; ++c) {
        const uint8_t* at = pixel + channels.offset[c];
        ++histograms[c][bytes ? *at : Load16(at) >> 8];
      }
    }
  }
}

void ChannelHistograms(const RawBitmapRecord& source, const ScanChannels& channels,
                       Histograms& histograms) {
  // The interleaved counting suits every layout; the reference stays as its yardstick.
  ChannelHistogramsFast(source, channels, histograms);
}

}  // namespace rawfx
