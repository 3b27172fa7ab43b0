// The scans of channel_scan.h taken one row at a time. An accumulator is fed rows in any order
// and then folds what it has seen into results that combine by addition (histogram bins, as
// unsigned 32-bit sums) or by minimum and maximum (channel ranges). Both combine in any order
// and any grouping with the same outcome, so one image scanned in one go on the calling thread
// and the same image scanned as ranges of rows on several threads give the same results.
//
// Each scan has a reference accumulator (the plain loop, one pixel and one counter at a time)
// and fast ones beside it: range lanes the compiler can vectorise (or AVX2 kernels fed whole
// groups of the row, where the processor has AVX2), histograms in four interleaved copies, a
// pixel that is a machine word read in one load. The Visit functions choose one by a visible
// test of the layout (and, for ranges, the instruction set).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "effects/lookup/channel_ranges_simd.h"
#include "effects/lookup/channel_scan.h"
#include "effects/lookup/sample.h"
#include "framework/vector_dispatch.h"

namespace rawfx {

// The range kernels per instruction set (AVX2 only), and the kernel of `forms` (null: the
// portable lanes) for a sample size and group.
extern const VectorDispatch<RangeGroupsForms> kRangeGroupsDispatch;
RangeGroupsFn RangeGroupsFor(const RangeGroupsForms* forms, int32_t sampleBytes,
                             int32_t groupBytes);

// What a scan needs to know of its source, copied out of the record so that a job can carry it.
struct ScanLayout {
  int32_t width;        // pixels per row
  int32_t pixelBytes;   // from one pixel to the next
  int32_t sampleBytes;  // 1: 8-bit samples; 2: 16-bit samples in machine order
  ScanChannels channels;
};

// Histograms count bytes for 8-bit sources and the high-order byte of a 16-bit value for every
// other depth; a range scan is asked for one depth or the other.
inline ScanLayout HistogramLayoutOf(const RawBitmapRecord& source, const ScanChannels& channels) {
  return ScanLayout{source.width, source.pixelBytes, source.bitsPerChannel == 8 ? 1 : 2, channels};
}
inline ScanLayout RangeLayoutOf(const RawBitmapRecord& source, const ScanChannels& channels,
                                int32_t sampleBytes) {
  return ScanLayout{source.width, source.pixelBytes, sampleBytes, channels};
}

// How the results of accumulators (and of partial results) combine.
inline void AddCount(Histograms& histograms, int32_t c, int32_t v, uint32_t count) {
  histograms[c][v] += count;  // modulo 2^32, as every counter
}
inline void MergeRange(ChannelRange& into, ChannelRange range) {
  if (range.low < into.low) into.low = range.low;
  if (range.high > into.high) into.high = range.high;
}

// A whole image on the calling thread: every row, `height` rows from `pixels`.
template <class Rows>
void ScanEveryRow(const RawBitmapRecord& source, Rows& rows) {
  const int32_t height = RowsToScan(source);
  for (int32_t y = 0; y < height; ++y) rows.Row(RowOf(source, y));
}

template <class Rows>
void FoldHistograms(const Rows& rows, Histograms& histograms) {
  for (auto& histogram : histograms) {
    for (uint32_t& count : histogram) count = 0;
  }
  rows.Fold([&](int32_t c, int32_t v, uint32_t count) { AddCount(histograms, c, v, count); });
}

template <class Rows>
void FoldRanges(const Rows& rows, int32_t fullScale, ChannelRange (&ranges)[3]) {
  for (ChannelRange& range : ranges) range = ChannelRange{fullScale, 0};
  rows.Fold([&](int32_t c, ChannelRange range) { MergeRange(ranges[c], range); });
}

// ---- Histograms: Row(row), then Fold(add) calls add(channel, value, count) for each bin seen.

class HistogramRowsReference {
 public:
  explicit HistogramRowsReference(const ScanLayout& layout) : layout_(layout) {}

  void Row(const uint8_t* row) {
    const uint8_t* pixel = row;
    for (int32_t x = 0; x < layout_.width; ++x, pixel += layout_.pixelBytes) {
      for (int32_t c = 0; c < layout_.channels.count; ++c) {
        const uint8_t* at = pixel + layout_.channels.offset[c];
        ++counts_[c][layout_.sampleBytes == 1 ? *at : Load16(at) >> 8];
      }
    }
  }

  template <class Add>
  void Fold(Add&& add) const {
    for (int32_t c = 0; c < 3; ++c) {
      for (int32_t v = 0; v < 256; ++v) {
        if (counts_[c][v] != 0) add(c, v, counts_[c][v]);
      }
    }
  }

 private:
  ScanLayout layout_;
  Histograms counts_ = {};
};

// How an interleaved histogram finds the bins of a pixel: Load(pixel) reads what the pixel's
// bins come from, once, and Bin(loaded, c) gives the bin of channel c. The split keeps one load
// per pixel where the pixel is one word: the compiler must assume that a counter store may
// change any byte of the row, and would otherwise read the word again for every channel.
struct ByteBins {  // 8-bit samples: the byte itself
  uint8_t offset[3];
  const uint8_t* Load(const uint8_t* pixel) const { return pixel; }
  uint32_t Bin(const uint8_t* pixel, int32_t c) const { return pixel[offset[c]]; }
};
struct HighByteBins {  // 16-bit samples: their high-order byte
  uint8_t offset[3];
  const uint8_t* Load(const uint8_t* pixel) const { return pixel; }
  uint32_t Bin(const uint8_t* pixel, int32_t c) const { return Load16(pixel + offset[c]) >> 8u; }
};
// A whole pixel in one load, each channel's bin shifted out of it: fewer loads for the layouts
// whose pixel is a machine word (RGBA at 8 and at 16 bits). Little-endian only, where byte k
// of the pixel is bits 8k to 8k + 7 of the word.
template <class Word>
struct WordBins {
  uint32_t shift[3];
  Word Load(const uint8_t* pixel) const {
    Word word;
    std::memcpy(&word, pixel, sizeof word);
    return word;
  }
  uint32_t Bin(Word word, int32_t c) const {
    return static_cast<uint32_t>(word >> shift[c]) & 0xFFu;
  }
};

template <int32_t kChannels, class Bins>
class InterleavedHistogramRows {
 public:
  InterleavedHistogramRows(const ScanLayout& layout, Bins bins)
      : width_(layout.width), step_(layout.pixelBytes), bins_(bins) {}

  void Row(const uint8_t* row) {
    // Four copies per channel, one for each pixel of a group of four: a run of equal values
    // increments four different counters in turn instead of waiting on one. The sizes and bins
    // are read into locals first: a counter is an unsigned int, which the compiler must assume
    // may be any member of this object, and would reload each of them after every increment.
    const int32_t width = width_;
    const intptr_t step = step_;
    const Bins bins = bins_;
    const uint8_t* pixel = row;
    int32_t x = 0;
    for (; width - x >= kCopies; x += kCopies, pixel += kCopies * step) {
      for (int32_t u = 0; u < kCopies; ++u) {
        const auto loaded = bins.Load(pixel + u * step);
        for (int32_t c = 0; c < kChannels; ++c) ++copies_[u][c][bins.Bin(loaded, c)];
      }
    }
    for (; x < width; ++x, pixel += step) {
      const auto loaded = bins.Load(pixel);
      for (int32_t c = 0; c < kChannels; ++c) ++copies_[0][c][bins.Bin(loaded, c)];
    }
  }

  template <class Add>
  void Fold(Add&& add) const {
    for (int32_t c = 0; c < kChannels; ++c) {
      for (int32_t v = 0; v < 256; ++v) {
        uint32_t sum = 0;
        for (int32_t u = 0; u < kCopies; ++u) sum += copies_[u][c][v];
        if (sum != 0) add(c, v, sum);
      }
    }
  }

 private:
  static constexpr int32_t kCopies = 4;
  int32_t width_;
  intptr_t step_;
  Bins bins_;
  uint32_t copies_[kCopies][kChannels][256] = {};
};

// Every channel on a whole sample (offset a multiple of sampleBytes) that ends inside the pixel.
inline bool ChannelsInsidePixel(const ScanLayout& layout, int32_t sampleBytes) {
  for (int32_t c = 0; c < layout.channels.count; ++c) {
    if (layout.channels.offset[c] % sampleBytes != 0) return false;
    if (layout.channels.offset[c] + sampleBytes > layout.pixelBytes) return false;
  }
  return true;
}

// visit(rows) with the histogram accumulator for the layout: the interleaved counting suits
// every layout; the reference stays as its yardstick.
template <int32_t kChannels, class Visit>
void VisitHistogramRowsOf(const ScanLayout& layout, Visit&& visit) {
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  const ScanChannels& channels = layout.channels;
  if (kLittleEndian && layout.sampleBytes == 1 && layout.pixelBytes == 4 &&
      ChannelsInsidePixel(layout, 1)) {
    WordBins<uint32_t> bins{};
    for (int32_t c = 0; c < kChannels; ++c) bins.shift[c] = 8u * channels.offset[c];
    InterleavedHistogramRows<kChannels, WordBins<uint32_t>> rows(layout, bins);
    return visit(rows);
  }
  if (kLittleEndian && layout.sampleBytes == 2 && layout.pixelBytes == 8 &&
      ChannelsInsidePixel(layout, 2)) {
    WordBins<uint64_t> bins{};
    for (int32_t c = 0; c < kChannels; ++c) bins.shift[c] = 8u * (channels.offset[c] + 1u);
    InterleavedHistogramRows<kChannels, WordBins<uint64_t>> rows(layout, bins);
    return visit(rows);
  }
  const uint8_t offsets[3] = {channels.offset[0], channels.offset[1], channels.offset[2]};
  if (layout.sampleBytes == 1) {
    InterleavedHistogramRows<kChannels, ByteBins> rows(
        layout, ByteBins{{offsets[0], offsets[1], offsets[2]}});
    return visit(rows);
  }
  InterleavedHistogramRows<kChannels, HighByteBins> rows(
      layout, HighByteBins{{offsets[0], offsets[1], offsets[2]}});
  return visit(rows);
}

template <class Visit>
void VisitHistogramRows(const ScanLayout& layout, Visit&& visit) {
  if (layout.channels.count == 3) return VisitHistogramRowsOf<3>(layout, visit);
  return VisitHistogramRowsOf<1>(layout, visit);
}

// ---- Ranges: Row(row), then Fold(merge) calls merge(channel, range) for each scanned channel.
// A range never seen stays at {full scale, 0}, which every merge leaves as it finds it.

template <class Sample>
class RangeRowsReference {
 public:
  explicit RangeRowsReference(const ScanLayout& layout) : layout_(layout) {
    for (ChannelRange& range : ranges_) range = ChannelRange{kFullScale, 0};
  }

  void Row(const uint8_t* row) {
    const uint8_t* pixel = row;
    for (int32_t x = 0; x < layout_.width; ++x, pixel += layout_.pixelBytes) {
      for (int32_t c = 0; c < layout_.channels.count; ++c) {
        const int32_t v = LoadSample<Sample>(pixel + layout_.channels.offset[c]);
        if (v < ranges_[c].low) ranges_[c].low = v;
        if (v > ranges_[c].high) ranges_[c].high = v;
      }
    }
  }

  template <class Merge>
  void Fold(Merge&& merge) const {
    for (int32_t c = 0; c < layout_.channels.count; ++c) merge(c, ranges_[c]);
  }

 private:
  static constexpr int32_t kFullScale = static_cast<int32_t>(SampleTraits<Sample>::kMax);
  ScanLayout layout_;
  ChannelRange ranges_[3];
};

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

// Every row is one run of width x samplesPerPixel samples; the minimum and maximum of each lane
// are kept over all rows and folded into the channels at the end. Lanes at positions that are
// not a channel (alpha, unused bytes) are computed and dropped. kLanes is a multiple of the
// samples per pixel, so that lane k always holds the sample at position k % samplesPerPixel of
// a pixel, and of the vector width, so that the lane loop vectorises without a remainder.
template <class Sample, int32_t kLanes>
class LaneRangeRows {
 public:
  explicit LaneRangeRows(const ScanLayout& layout)
      : channels_(layout.channels),
        samplesPerPixel_(layout.pixelBytes / static_cast<int32_t>(sizeof(Sample))),
        samples_(int64_t{layout.width} * samplesPerPixel_) {
    for (int32_t k = 0; k < kLanes; ++k) {
      low_[k] = Key::From(static_cast<Sample>(kFullScale));
      high_[k] = Key::From(0);
    }
  }

  void Row(const uint8_t* row) {
    // The lanes are worked in locals: 8-bit lanes could alias the row's bytes as members, and
    // the loop would not vectorise.
    typename Key::Type low[kLanes], high[kLanes];
    std::memcpy(low, low_, sizeof low);
    std::memcpy(high, high_, sizeof high);
    const int64_t samples = samples_;
    int64_t i = 0;
    for (; samples - i >= kLanes; i += kLanes) {
      const uint8_t* at = row + i * static_cast<int64_t>(sizeof(Sample));
      for (int32_t k = 0; k < kLanes; ++k) {
        const auto v = Key::From(LoadSample<Sample>(at + k * sizeof(Sample)));
        low[k] = v < low[k] ? v : low[k];
        high[k] = v > high[k] ? v : high[k];
      }
    }
    for (int32_t k = 0; i < samples; ++i, ++k) {
      const auto v = Key::From(LoadSample<Sample>(row + i * static_cast<int64_t>(sizeof(Sample))));
      low[k] = v < low[k] ? v : low[k];
      high[k] = v > high[k] ? v : high[k];
    }
    std::memcpy(low_, low, sizeof low);
    std::memcpy(high_, high, sizeof high);
  }

  template <class Merge>
  void Fold(Merge&& merge) const {
    for (int32_t c = 0; c < channels_.count; ++c) {
      ChannelRange range{kFullScale, 0};
      const int32_t position = channels_.offset[c] / static_cast<int32_t>(sizeof(Sample));
      for (int32_t k = position; k < kLanes; k += samplesPerPixel_) {
        const int32_t lowest = Key::Back(low_[k]), highest = Key::Back(high_[k]);
        if (lowest < range.low) range.low = lowest;
        if (highest > range.high) range.high = highest;
      }
      merge(c, range);
    }
  }

 private:
  using Key = LaneKey<Sample>;
  static constexpr int32_t kFullScale = static_cast<int32_t>(SampleTraits<Sample>::kMax);
  ScanChannels channels_;
  int32_t samplesPerPixel_;
  int64_t samples_;
  typename Key::Type low_[kLanes];
  typename Key::Type high_[kLanes];
};

// The lanes of LaneRangeRows with the whole groups of each row handed to a vector kernel
// (channel_ranges_simd.h) and only the last few samples scanned here. The lanes hold plain
// samples, the form the kernels merge into.
template <class Sample, int32_t kLanes>
class VectorRangeRows {
 public:
  VectorRangeRows(const ScanLayout& layout, RangeGroupsFn groups)
      : groups_(groups),
        channels_(layout.channels),
        samplesPerPixel_(layout.pixelBytes / static_cast<int32_t>(sizeof(Sample))),
        bytes_(int64_t{layout.width} * layout.pixelBytes) {
    for (int32_t k = 0; k < kLanes; ++k) {
      low_[k] = static_cast<Sample>(kFullScale);
      high_[k] = 0;
    }
  }

  void Row(const uint8_t* row) {
    const int64_t bytes = bytes_;
    int64_t i =
        groups_(row, bytes, reinterpret_cast<uint8_t*>(low_), reinterpret_cast<uint8_t*>(high_));
    // The kernel consumed whole groups, so the next sample sits in lane 0 of a group, and a
    // group's lanes are the first ones of the kLanes.
    constexpr int64_t kSize = sizeof(Sample);
    for (int32_t k = 0; i < bytes; i += kSize, k = (k + 1) % kLanes) {
      const Sample v = LoadSample<Sample>(row + i);
      if (v < low_[k]) low_[k] = v;
      if (v > high_[k]) high_[k] = v;
    }
  }

  template <class Merge>
  void Fold(Merge&& merge) const {
    for (int32_t c = 0; c < channels_.count; ++c) {
      ChannelRange range{kFullScale, 0};
      const int32_t position = channels_.offset[c] / static_cast<int32_t>(sizeof(Sample));
      for (int32_t k = position; k < kLanes; k += samplesPerPixel_) {
        if (low_[k] < range.low) range.low = low_[k];
        if (high_[k] > range.high) range.high = high_[k];
      }
      merge(c, range);
    }
  }

 private:
  static constexpr int32_t kFullScale = static_cast<int32_t>(SampleTraits<Sample>::kMax);
  RangeGroupsFn groups_;
  ScanChannels channels_;
  int32_t samplesPerPixel_;
  int64_t bytes_;
  Sample low_[kLanes];
  Sample high_[kLanes];
};

// Lane counts for a pixel of samplesPerPixel samples; 0: no lanes for this pixel size.
constexpr int32_t RangeLanesFor(int32_t sampleBytes, int32_t samplesPerPixel) {
  if (samplesPerPixel <= 0) return 0;
  if (sampleBytes == 1) {
    if (16 % samplesPerPixel == 0) return 64;
    if (48 % samplesPerPixel == 0) return 48;
    return 0;
  }
  if (8 % samplesPerPixel == 0) return 32;
  if (24 % samplesPerPixel == 0) return 24;
  return 0;
}

// The lane scans read whole pixels, so they apply when every channel lies inside a pixel of a
// size they have lanes for (and, at 16 bits, on whole 16-bit values).
inline int32_t RangeLanesOf(const ScanLayout& layout) {
  if (layout.pixelBytes % layout.sampleBytes != 0) return 0;
  if (!ChannelsInsidePixel(layout, layout.sampleBytes)) return 0;
  return RangeLanesFor(layout.sampleBytes, layout.pixelBytes / layout.sampleBytes);
}

// The bytes of the repeating group a vector kernel works in for a lane count.
constexpr int32_t RangeGroupBytes(int32_t sampleBytes, int32_t lanes) {
  return lanes * sampleBytes == 64 ? 16 : 48;
}

template <class Sample, int32_t kLanes, class Visit>
void VisitLanes(const ScanLayout& layout, const RangeGroupsForms* forms, Visit&& visit) {
  constexpr int32_t kSize = sizeof(Sample);
  if (const RangeGroupsFn groups = RangeGroupsFor(forms, kSize, RangeGroupBytes(kSize, kLanes))) {
    VectorRangeRows<Sample, kLanes> rows(layout, groups);
    return visit(rows);
  }
  LaneRangeRows<Sample, kLanes> rows(layout);
  return visit(rows);
}

// visit(rows) with the range accumulator for the layout: where lanes apply, the vector kernels
// of `forms`, or the portable lanes where it has none (null: kReference, SSE2, NEON, where the
// compiler vectorises them); the reference where no lanes apply.
template <class Visit>
void VisitRangeRows(const ScanLayout& layout, Visit&& visit,
                    const RangeGroupsForms* forms = kRangeGroupsDispatch.Best()) {
  if (layout.sampleBytes == 1) {
    switch (RangeLanesOf(layout)) {
      case 64:
        return VisitLanes<uint8_t, 64>(layout, forms, visit);
      case 48:
        return VisitLanes<uint8_t, 48>(layout, forms, visit);
      default: {
        RangeRowsReference<uint8_t> rows(layout);
        return visit(rows);
      }
    }
  }
  switch (RangeLanesOf(layout)) {
    case 32:
      return VisitLanes<uint16_t, 32>(layout, forms, visit);
    case 24:
      return VisitLanes<uint16_t, 24>(layout, forms, visit);
    default: {
      RangeRowsReference<uint16_t> rows(layout);
      return visit(rows);
    }
  }
}

}  // namespace rawfx
