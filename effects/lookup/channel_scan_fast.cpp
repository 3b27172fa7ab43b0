// The fast scans. Results equal the reference scans in channel_scan.cpp for every source they
// accept; the differential test in tests/lookup holds them to that.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/lookup/channel_scan.h"
#include "effects/lookup/sample.h"

namespace rawfx {
namespace {

template <class Sample>
Sample Load(const uint8_t* at) {
  if constexpr (sizeof(Sample) == 1) {
    return *at;
  } else {
    return Load16(at);
  }
}

// Lane counts: a multiple of the samples per pixel, so that lane k always holds the sample at
// position k % samplesPerPixel of a pixel, and of the vector width, so that the lane loop
// vectorises without a remainder. 0: no lanes for this pixel size.
constexpr int32_t LanesFor8(int32_t samplesPerPixel) {
  if (samplesPerPixel <= 0) return 0;
  if (16 % samplesPerPixel == 0) return 64;
  if (48 % samplesPerPixel == 0) return 48;
  return 0;
}

constexpr int32_t LanesFor16(int32_t samplesPerPixel) {
  if (samplesPerPixel <= 0) return 0;
  if (8 % samplesPerPixel == 0) return 32;
  if (24 % samplesPerPixel == 0) return 24;
  return 0;
}

// Every row is one run of width x samplesPerPixel samples; the minimum and maximum of each lane
// are kept over all rows and folded into the channels at the end. Lanes at positions that are
// not a channel (alpha, unused bytes) are computed and dropped.
//
// 16-bit samples are kept with their top bit flipped, as signed values: the order is the same,
// and the baseline vector unit has signed 16-bit minimum and maximum but no unsigned ones.
template <class Sample>
struct LaneKey {  // the value a lane compares, and back
  using Type = Sample;
  static Type From(Sample v) { return v; }
  static int32_t Back(Type k) { return k; }
};
template <>
struct LaneKey<uint16_t> {
  using Type = int16_t;
  static Type From(uint16_t v) { return static_cast<int16_t>(v ^ 0x8000u); }
  static int32_t Back(Type k) { return static_cast<int32_t>(static_cast<uint16_t>(k) ^ 0x8000u); }
};

template <class Sample, int32_t kLanes>
void LaneRanges(const RawBitmapRecord& source, const ScanChannels& channels,
                int32_t samplesPerPixel, int32_t fullScale, ChannelRange (&ranges)[3]) {
  using Key = LaneKey<Sample>;
  typename Key::Type low[kLanes];
  typename Key::Type high[kLanes];
  for (int32_t k = 0; k < kLanes; ++k) {
    low[k] = Key::From(static_cast<Sample>(fullScale));
    high[k] = Key::From(0);
  }
  const int64_t samples = int64_t{source.width} * samplesPerPixel;
  const int32_t rows = RowsToScan(source);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = RowOf(source, y);
    int64_t i = 0;
    for (; samples - i >= kLanes; i += kLanes) {
      const uint8_t* at = row + i * static_cast<int64_t>(sizeof(Sample));
      for (int32_t k = 0; k < kLanes; ++k) {
        const auto v = Key::From(Load<Sample>(at + k * sizeof(Sample)));
        low[k] = v < low[k] ? v : low[k];
        high[k] = v > high[k] ? v : high[k];
      }
    }
    for (int32_t k = 0; i < samples; ++i, ++k) {
      const auto v = Key::From(Load<Sample>(row + i * static_cast<int64_t>(sizeof(Sample))));
      low[k] = v < low[k] ? v : low[k];
      high[k] = v > high[k] ? v : high[k];
    }
  }
  for (int32_t c = 0; c < 3; ++c) ranges[c] = ChannelRange{fullScale, 0};
  for (int32_t c = 0; c < channels.count; ++c) {
    const int32_t position = channels.offset[c] / static_cast<int32_t>(sizeof(Sample));
    for (int32_t k = position; k < kLanes; k += samplesPerPixel) {
      const int32_t lowest = Key::Back(low[k]), highest = Key::Back(high[k]);
      if (lowest < ranges[c].low) ranges[c].low = lowest;
      if (highest > ranges[c].high) ranges[c].high = highest;
    }
  }
}

bool ChannelsInsidePixel(const RawBitmapRecord& source, const ScanChannels& channels,
                         int32_t sampleBytes) {
  for (int32_t c = 0; c < channels.count; ++c) {
    if (channels.offset[c] % sampleBytes != 0) return false;
    if (channels.offset[c] + sampleBytes > source.pixelBytes) return false;
  }
  return true;
}

// How a histogram scan finds the bin of channel c in a pixel.
struct ByteBins {  // 8-bit samples: the byte itself
  const uint8_t* offset;
  uint32_t operator()(const uint8_t* pixel, int32_t c) const { return pixel[offset[c]]; }
};
struct HighByteBins {  // 16-bit samples: their high-order byte
  const uint8_t* offset;
  uint32_t operator()(const uint8_t* pixel, int32_t c) const {
    return Load16(pixel + offset[c]) >> 8;
  }
};
// A whole pixel in one load, each channel's bin shifted out of it: fewer loads for the
// layouts whose pixel is a machine word (RGBA at 8 and at 16 bits). Little-endian only, where
// byte k of the pixel is bits 8k to 8k + 7 of the word.
template <class Word>
struct WordBins {
  uint32_t shift[3];
  uint32_t operator()(const uint8_t* pixel, int32_t c) const {
    Word word;
    std::memcpy(&word, pixel, sizeof word);
    return static_cast<uint32_t>(word >> shift[c]) & 0xFFu;
  }
};

template <int32_t kChannels, class Bins>
void InterleavedHistograms(const RawBitmapRecord& source, Bins bins, Histograms& histograms) {
  // Four copies per channel, one for each pixel of a group of four: a run of equal values
  // increments four different counters in turn instead of waiting on one.
  constexpr int32_t kCopies = 4;
  uint32_t copies[kCopies][kChannels][256] = {};
  const intptr_t step = source.pixelBytes;
  const int32_t rows = RowsToScan(source);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* pixel = RowOf(source, y);
    int32_t x = 0;
    for (; source.width - x >= kCopies; x += kCopies, pixel += kCopies * step) {
      for (int32_t u = 0; u < kCopies; ++u) {
        for (int32_t c = 0; c < kChannels; ++c) ++copies[u][c][bins(pixel + u * step, c)];
      }
    }
    for (; x < source.width; ++x, pixel += step) {
      for (int32_t c = 0; c < kChannels; ++c) ++copies[0][c][bins(pixel, c)];
    }
  }
  for (int32_t c = 0; c < 3; ++c) {
    for (int32_t v = 0; v < 256; ++v) {
      uint32_t sum = 0;
      if (c < kChannels) {
        for (int32_t u = 0; u < kCopies; ++u) sum += copies[u][c][v];
      }
      histograms[c][v] = sum;
    }
  }
}

template <int32_t kChannels>
void HistogramsOf(const RawBitmapRecord& source, const ScanChannels& channels,
                  Histograms& histograms) {
  const bool bytes = source.bitsPerChannel == 8;
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  if (kLittleEndian && bytes && source.pixelBytes == 4 &&
      ChannelsInsidePixel(source, channels, 1)) {
    WordBins<uint32_t> bins{};
    for (int32_t c = 0; c < kChannels; ++c) bins.shift[c] = 8u * channels.offset[c];
    return InterleavedHistograms<kChannels>(source, bins, histograms);
  }
  if (kLittleEndian && !bytes && source.pixelBytes == 8 &&
      ChannelsInsidePixel(source, channels, 2)) {
    WordBins<uint64_t> bins{};
    for (int32_t c = 0; c < kChannels; ++c) bins.shift[c] = 8u * (channels.offset[c] + 1u);
    return InterleavedHistograms<kChannels>(source, bins, histograms);
  }
  if (bytes) return InterleavedHistograms<kChannels>(source, ByteBins{channels.offset}, histograms);
  return InterleavedHistograms<kChannels>(source, HighByteBins{channels.offset}, histograms);
}

}  // namespace

bool FastRangeScanApplies8(const RawBitmapRecord& source, const ScanChannels& channels) {
  return LanesFor8(source.pixelBytes) != 0 && ChannelsInsidePixel(source, channels, 1);
}

bool FastRangeScanApplies16(const RawBitmapRecord& source, const ScanChannels& channels) {
  return source.pixelBytes % 2 == 0 && LanesFor16(source.pixelBytes / 2) != 0 &&
         ChannelsInsidePixel(source, channels, 2);
}

void ChannelRangesFast8(const RawBitmapRecord& source, const ScanChannels& channels,
                        ChannelRange (&ranges)[3]) {
  switch (FastRangeScanApplies8(source, channels) ? LanesFor8(source.pixelBytes) : 0) {
    case 64:
      return LaneRanges<uint8_t, 64>(source, channels, source.pixelBytes, 255, ranges);
    case 48:
      return LaneRanges<uint8_t, 48>(source, channels, source.pixelBytes, 255, ranges);
    default:
      return ChannelRangesReference8(source, channels, ranges);
  }
}

void ChannelRangesFast16(const RawBitmapRecord& source, const ScanChannels& channels,
                         ChannelRange (&ranges)[3]) {
  const int32_t samplesPerPixel = source.pixelBytes / 2;
  switch (FastRangeScanApplies16(source, channels) ? LanesFor16(samplesPerPixel) : 0) {
    case 32:
      return LaneRanges<uint16_t, 32>(source, channels, samplesPerPixel, 65535, ranges);
    case 24:
      return LaneRanges<uint16_t, 24>(source, channels, samplesPerPixel, 65535, ranges);
    default:
      return ChannelRangesReference16(source, channels, ranges);
  }
}

void ChannelHistogramsFast(const RawBitmapRecord& source, const ScanChannels& channels,
                           Histograms& histograms) {
  if (channels.count == 3) return HistogramsOf<3>(source, channels, histograms);
  return HistogramsOf<1>(source, channels, histograms);
}

}  // namespace rawfx
