// The tone effects' scans alone on the same 4096 x 4096 RGBA image, 8 and 16 bits: the
// histograms of equalisation and the channel ranges of contrast stretch, on the calling thread
// and through the companion's engine on 1 thread and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "effects/lookup/channel_scan.h"
#include "effects/lookup/engine_scans.h"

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

// Args: bits, instruction set (VectorIsa; kReference: the portable lanes the compiler
// vectorises, as it does for SSE2; kAvx2: the AVX2 kernels).
void BM_ChannelRanges(benchmark::State& state) {
  const ScanImage& image = ImageOf(state.range(0));
  const auto isa = static_cast<rawfx::VectorIsa>(state.range(1));
  if (!rawfx::VectorIsaRuns(isa)) {
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  state.SetLabel(rawfx::VectorIsaName(isa));
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(image.record);
  rawfx::ChannelRange ranges[3];
  for (auto _ : state) {
    if (state.range(0) == 8) {
      rawfx::ChannelRangesFastOn8(isa, image.record, channels, ranges);
    } else {
      rawfx::ChannelRangesFastOn16(isa, image.record, channels, ranges);
    }
    benchmark::DoNotOptimize(ranges);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.pixels.size()));
}

void RangeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "isa"});
  for (int64_t bits : {8, 16}) {
    for (auto isa : {rawfx::VectorIsa::kReference, rawfx::VectorIsa::kAvx2})
      b->Args({bits, static_cast<int64_t>(isa)});
  }
}

// The MPImageFilterRaw part whose engine runs the scans; kept until the host shuts down.
rawfx::FilterBase& EngineBase(int64_t threads) {
  static rawfx::REALobject effect = nullptr;
  rawhost::Host& host = Env().host();
  if (effect == nullptr) {
    effect = host.New("MPImageFilterRaw");
    Env().AtShutdown([] { Env().host().Unlock(effect); });
  }
  rawcompanion::SetThreadCount(
      threads == 0 ? std::max(1, static_cast<int>(std::thread::hardware_concurrency()))
                   : static_cast<int>(threads));
  return rawcompanion::FilterBaseOf(host, effect);
}

// Args: bits, threads (0: all).
void BM_EngineHistograms(benchmark::State& state) {
  const ScanImage& image = ImageOf(state.range(0));
  rawfx::FilterBase& base = EngineBase(state.range(1));
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(image.record);
  rawfx::Histograms histograms;
  for (auto _ : state) {
    rawfx::ScanHistograms(&base, image.record, channels, histograms);
    benchmark::DoNotOptimize(histograms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.pixels.size()));
}

void BM_EngineRanges(benchmark::State& state) {
  const ScanImage& image = ImageOf(state.range(0));
  rawfx::FilterBase& base = EngineBase(state.range(1));
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(image.record);
  rawfx::ChannelRange ranges[3];
  for (auto _ : state) {
    if (state.range(0) == 8) {
      rawfx::ScanRanges8(&base, image.record, channels, ranges);
    } else {
      rawfx::ScanRanges16(&base, image.record, channels, ranges);
    }
    benchmark::DoNotOptimize(ranges);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.pixels.size()));
}

void EngineArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads"});
  for (int64_t bits : {8, 16}) {
    for (int64_t threads : PeerThreadCounts()) b->Args({bits, threads});
  }
}

BENCHMARK(BM_EngineHistograms)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRanges)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelHistograms)->ArgName("bits")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRanges)->Apply(RangeArgs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rawfx_bench
