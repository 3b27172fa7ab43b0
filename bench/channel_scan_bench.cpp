// The tone effects' scans alone on the same 4096 x 4096 RGBA image, 8 and 16 bits: the
// histograms of equalisation and the channel ranges of contrast stretch, on the calling thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "effects/lookup/channel_scan.h"

namespace rawfx_bench {
namespace {

constexpr int32_t kSide = 4096;

struct ScanImage {
  explicit ScanImage(int32_t bits) : pixels(size_t{kSide} * kSide * 4 * (bits / 8)) {
    std::mt19937 rng(static_cast<uint32_t>(bits));
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(16 + rng() % 220);
    record.width = kSide;
    record.height = kSide;
    record.pixels = pixels.data();
    record.pixelBytes = 4 * (bits / 8);
    record.rowBytes = kSide * record.pixelBytes;
    record.channelCount = 4;
    record.redIndex = 0;
    record.greenIndex = static_cast<uint8_t>(bits / 8);
    record.blueIndex = static_cast<uint8_t>(2 * (bits / 8));
    record.alphaIndex = static_cast<uint8_t>(3 * (bits / 8));
    record.valid = 1;
    record.bitsPerChannel = static_cast<uint8_t>(bits);
  }
  std::vector<uint8_t> pixels;
  rawfx::RawBitmapRecord record{};
};

ScanImage& ImageOf(int64_t bits) {
  static ScanImage eight(8), sixteen(16);
  return bits == 8 ? eight : sixteen;
}

void BM_ChannelHistograms(benchmark::State& state) {
  const ScanImage& image = ImageOf(state.range(0));
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(image.record);
  rawfx::Histograms histograms;
  for (auto _ : state) {
    rawfx::ChannelHistograms(image.record, channels, histograms);
    benchmark::DoNotOptimize(histograms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.pixels.size()));
}

void BM_ChannelRanges(benchmark::State& state) {
  const ScanImage& image = ImageOf(state.range(0));
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(image.record);
  rawfx::ChannelRange ranges[3];
  for (auto _ : state) {
    if (state.range(0) == 8) {
      rawfx::ChannelRanges8(image.record, channels, ranges);
    } else {
      rawfx::ChannelRanges16(image.record, channels, ranges);
    }
    benchmark::DoNotOptimize(ranges);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.pixels.size()));
}

BENCHMARK(BM_ChannelHistograms)->ArgName("bits")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRanges)->ArgName("bits")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rawfx_bench
