// The memory limit every effect row is held against: the image copied row by row through the
// engine's own RunRows, on the same warm threads the effects use, so that the pool's hand-out
// and wake-up cost are inside the limit as they are inside every effect. Before every copy the
// source is rewritten untimed in stripes on OpenCV's threads, as the tone rows restore theirs:
// copying the same image again and again would find much of it still in the caches of the
// threads that copied those rows last time (each thread takes the same rows in every run),
// which no effect row gets. Args: bits, threads (0: all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <thread>

#include "bench_env.h"
#include "framework/filter_engine.h"
#include "framework/row_worker.h"

namespace rawfx_bench {
namespace {

using rawfx::REALobject;

constexpr int32_t kSide = 4096;

struct CopyImage : EngineImages {
  explicit CopyImage(int32_t bits) : EngineImages(bits, kSide) {
    std::memset(src->pixels, 0x5a, bytes);
    std::memset(dst->pixels, 0, bytes);
    KeepSource();
  }
};

// Kept until the process ends, like the other benchmarks' images.
CopyImage& ImageOf(int64_t bits) {
  static CopyImage* images[2] = {};
  CopyImage*& image = images[bits == 8 ? 0 : 1];
  if (image == nullptr) image = new CopyImage(static_cast<int32_t>(bits));
  return *image;
}

int32_t CopyRows(rawfx::RowRange* range) {
  const rawfx::FilterJob& job = *range->job;
  const size_t rowBytes = size_t(job.width) * job.srcPixelBytes;
  return rawfx::ForEachRow(*range, [&](int32_t, uint8_t* srcRow, uint8_t* dstRow) {
    std::memcpy(dstRow, srcRow, rowBytes);
  });
}

void BM_PoolMemcpy(benchmark::State& state) {
  CopyImage& image = ImageOf(state.range(0));
  const int64_t arg = state.range(1);
  const int threads =
      arg == 0 ? std::max(1, static_cast<int>(std::thread::hardware_concurrency())) : int(arg);
  state.SetLabel("memcpy rows through the engine's threads");
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      rawfx::FilterJob job{};
      rawcompanion::FillJobHeader(job, image.src, image.dst, nullptr);
      image.Base().engine->RunRows(&image.Base(), &job, &CopyRows, rawfx::engine::kRunModeRows);
      benchmark::DoNotOptimize(image.dst->pixels);
    });
  }
  cv::setNumThreads(-1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes));
  state.counters["threads"] = threads;
}

// The pool's own cost: the same run with rows that do nothing, so that what is left is the
// hand-out of the ranges, the wake-ups and the wait for the last range.
int32_t NoRows(rawfx::RowRange* range) {
  return rawfx::ForEachRow(*range, [](int32_t, uint8_t*, uint8_t*) {});
}

int32_t NoCount(rawfx::RowRange* range) {
  rawfx::MarkFinished(*range);
  return 0;
}

void BM_PoolEmptyRun(benchmark::State& state) {
  CopyImage& image = ImageOf(8);
  const int64_t arg = state.range(0);
  const int threads =
      arg == 0 ? std::max(1, static_cast<int>(std::thread::hardware_concurrency())) : int(arg);
  rawcompanion::SetThreadCount(threads);
  for (auto _ : state) {
    rawfx::FilterJob job{};
    rawcompanion::FillJobHeader(job, image.src, image.dst, nullptr);
    image.Base().engine->RunRows(&image.Base(), &job, state.range(1) ? &NoCount : &NoRows,
                                 rawfx::engine::kRunModeRows);
  }
  state.counters["threads"] = threads;
}

BENCHMARK(BM_PoolEmptyRun)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void PoolArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts()) b->Args({bits, threads});
}

BENCHMARK(BM_PoolMemcpy)->Apply(PoolArgs)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace rawfx_bench
