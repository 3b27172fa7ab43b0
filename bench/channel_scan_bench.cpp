// The tone effects' scans alone on the same 4096 x 4096 RGBA image, 8 and 16 bits: the
// histograms of equalisation and the channel ranges of contrast stretch, on the calling thread
// and through the companion's engine on 1 thread and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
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

// The machine's own scaling of work like the histogram's, apart from memory: each of `threads`
// threads counts the histograms of its own 512 KiB image (in its own L2) 40 times. Equal times
// on 1 and on 15 threads would mean the virtual processors do not share their cores' ports.
// The control (kind 1) runs a chain of dependent multiplies instead, which leaves the ports
// mostly idle. Args: kind (0 counting, 1 control), threads (0: all).
void BM_MachineScaling(benchmark::State& state) {
  const bool control = state.range(0) == 1;
  const int threads = state.range(1) == 0
                          ? std::max(1, static_cast<int>(std::thread::hardware_concurrency()))
                          : static_cast<int>(state.range(1));
  constexpr int32_t kWidth = 1024, kHeight = 128;
  std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(threads));
  std::mt19937 rng(7);
  for (auto& block : blocks) {
    block.resize(size_t{kWidth} * kHeight * 4);
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
  }
  auto work = [&](std::vector<uint8_t>& block) {
    if (control) {
      uint64_t a = block[0] | 1u;
      for (int64_t i = 0; i < 40 * int64_t{kWidth} * kHeight; ++i) a = a * 6364136223846793005u + 1;
      benchmark::DoNotOptimize(a);
      return;
    }
    rawfx::RawBitmapRecord record{};
    record.width = kWidth;
    record.height = kHeight;
    record.pixels = block.data();
    record.pixelBytes = 4;
    record.rowBytes = kWidth * 4;
    record.channelCount = 4;
    record.redIndex = 0;
    record.greenIndex = 1;
    record.blueIndex = 2;
    record.alphaIndex = 3;
    record.valid = 1;
    record.bitsPerChannel = 8;
    const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(record);
    rawfx::Histograms histograms;
    for (int k = 0; k < 40; ++k) {
      rawfx::ChannelHistograms(record, channels, histograms);
      benchmark::DoNotOptimize(histograms);
    }
  };
  for (auto _ : state) {
    std::vector<std::thread> running;
    for (int t = 1; t < threads; ++t) running.emplace_back(work, std::ref(blocks[size_t(t)]));
    work(blocks[0]);
    for (std::thread& t : running) t.join();
  }
  state.SetLabel(control ? "dependent multiplies on every thread"
                         : "histograms of an in-cache block on every thread");
  state.counters["threads"] = threads;
}

void MachineArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "threads"});
  for (int64_t kind : {0, 1}) {
    for (int64_t threads : {1, 0}) b->Args({kind, threads});
  }
}

BENCHMARK(BM_EngineHistograms)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRanges)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MachineScaling)->Apply(MachineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelHistograms)->ArgName("bits")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRanges)->Apply(RangeArgs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rawfx_bench
