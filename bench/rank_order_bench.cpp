// The rank-order filter beside its peers on the same 4096 x 4096 RGBA image, 8 and 16 bits,
// on one thread and on all of them: MIN beside cv::erode, MAX beside cv::dilate (3x3
// rectangle), MEDIAN beside cv::medianBlur (ksize 3; it takes the fifth smallest of nine, this
// filter the sixth, at the same cost), and the memcpy limit. The filter runs through the
// engine's RunRows into a reused destination (the traffic of OpenCV's reused output), with
// the dispatched workers, each instruction set pinned, and the per-pixel reference path;
// Apply through the host adds making and first touching a new bitmap every time. Two more
// sets of rows run on a source left as it is between runs: MEDIAN beside cv::medianBlur, and
// streaming against cached stores by image size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "effects/rank_order/rank_order_catalog.h"
#include "effects/rank_order/rank_order_job.h"
#include "effects/rank_order/rank_order_rows.h"
#include "framework/filter_engine.h"

namespace rawfx_bench {
namespace {

using rawfx::REALobject;
using rawfx::VectorIsa;

constexpr int32_t kSide = 4096;

int AllThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
int Threads(int64_t arg) { return arg == 0 ? AllThreads() : static_cast<int>(arg); }

// One source and one reused destination per depth, made on first use.
struct RankImage : EngineImages {
  explicit RankImage(int32_t bits, int32_t side = kSide) : EngineImages(bits, side) {
    std::mt19937 rng(bits);
    for (size_t i = 0; i < bytes; ++i) src->pixels[i] = static_cast<uint8_t>(rng());
    KeepSource();
    std::memset(dst->pixels, 0, bytes);
    const int cvType = bits == 8 ? CV_8UC4 : CV_16UC4;
    in = cv::Mat(side, side, cvType, src->pixels, size_t(src->rowBytes));
    out = cv::Mat(side, side, cvType, dst->pixels, size_t(dst->rowBytes));
  }

  rawfx::RankOrderJob Job(int32_t type) const {
    rawfx::RankOrderJob job{};
    rawfx::PrepareRankOrderJob(job, *src, type);
    rawcompanion::FillJobHeader(job.header, src, dst, nullptr);
    return job;
  }

  cv::Mat in, out;
};

// Kept until the process ends: the host they live in is shut down before static destructors
// run, so they are never released one by one.
RankImage& ImageOf(int64_t bits) {
  static RankImage* images[2] = {};
  RankImage*& image = images[bits == 8 ? 0 : 1];
  if (image == nullptr) image = new RankImage(static_cast<int32_t>(bits));
  return *image;
}

// The images of the stores rows, one per depth and side.
RankImage& SizedImageOf(int64_t bits, int64_t side) {
  static RankImage* images[2][8] = {};
  int log = 0;
  while ((int64_t{256} << log) < side && log < 7) ++log;
  RankImage*& image = images[bits == 8 ? 0 : 1][log];
  if (image == nullptr) image = new RankImage(static_cast<int32_t>(bits), int32_t{256} << log);
  return *image;
}

void Finish(benchmark::State& state, const RankImage& image, int threads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes));
  state.counters["threads"] = threads;
}

int32_t ReferenceRows(rawfx::RowRange* range) {
  return rawfx::RankOrderRowsOn(VectorIsa::kReference, range);
}
int32_t Sse2Rows(rawfx::RowRange* range) { return rawfx::RankOrderRowsOn(VectorIsa::kSse2, range); }
int32_t Avx2Rows(rawfx::RowRange* range) { return rawfx::RankOrderRowsOn(VectorIsa::kAvx2, range); }
int32_t Avx2CachedRows(rawfx::RowRange* range) {
  return rawfx::RankOrderRowsOn(VectorIsa::kAvx2, range, rawfx::Stores::kCached);
}
int32_t Avx512Rows(rawfx::RowRange* range) {
  return rawfx::RankOrderRowsOn(VectorIsa::kAvx512Bw, range);
}

// Args: type (0 MIN, 1 MAX, 2 MEDIAN), bits, threads (0: all), path.
enum Path : int64_t {
  kDispatched = 0,
  kReference = 1,
  kSse2 = 2,
  kAvx2 = 3,
  kAvx2Cached = 4,
  kAvx512 = 5
};

void BM_RankOrderRows(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  RankImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  const Path path = static_cast<Path>(state.range(3));
  if ((path == kAvx2 || path == kAvx2Cached) && !rawfx::VectorIsaRuns(VectorIsa::kAvx2)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  if (path == kAvx512 && !rawfx::VectorIsaRuns(VectorIsa::kAvx512Bw)) {
    state.SkipWithError("no AVX-512 BW on this processor");
    return;
  }
  const rawfx::RowWorker worker = path == kReference    ? &ReferenceRows
                                  : path == kSse2       ? &Sse2Rows
                                  : path == kAvx2       ? &Avx2Rows
                                  : path == kAvx2Cached ? &Avx2CachedRows
                                  : path == kAvx512     ? &Avx512Rows
                                                        : &rawfx::RankOrderRows;
  state.SetLabel(std::string(path == kDispatched
                                 ? rawfx::VectorIsaName(rawfx::kRankRowDispatch.BestIsa())
                             : path == kReference ? "reference"
                             : path == kSse2      ? "sse2"
                             : path == kAvx512    ? "avx512bw"
                                                  : "avx2") +
                 " rows into the reused output");
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      rawfx::RankOrderJob job = image.Job(type);
      image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
      benchmark::DoNotOptimize(image.dst->pixels);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// The whole call as the language makes it: a new RawBitmap every time.
void BM_RankOrderApply(benchmark::State& state) {
  std::string error;
  if (!Env().LoadPlugin(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  rawhost::Host& host = Env().host();
  RankImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  state.SetLabel("Apply, a fresh image each call");
  REALobject effect = host.New(rawfx::kRankOrderCatalog.name);
  host.Set<int32_t>(effect, rawfx::kRankOrderProperties[0].name,
                    static_cast<int32_t>(state.range(0)));
  rawcompanion::SetThreadCount(threads);
  for (auto _ : state) {
    REALobject result = host.Call<REALobject>(effect, rawfx::kApplyDeclaration, image.source);
    benchmark::DoNotOptimize(result);
    host.Unlock(result);
  }
  host.Unlock(effect);
  Finish(state, image, threads);
}

// Args: type, bits, threads, form (0: into the reused output, 1: into a fresh image each
// call, which OpenCV allocates and first touches as Apply's new bitmap is).
void BM_OpenCvPeer(benchmark::State& state) {
  const int64_t type = state.range(0);
  RankImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  const bool fresh = state.range(3) == 1;
  const cv::Mat rect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  state.SetLabel(std::string(type == 0   ? "erode"
                             : type == 1 ? "dilate"
                                         : "medianBlur") +
                 (fresh ? " into a fresh image each call" : " into the reused output"));
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      cv::Mat freshOut;
      cv::Mat& out = fresh ? freshOut : image.out;
      if (type == 0) {
        cv::erode(image.in, out, rect);
      } else if (type == 1) {
        cv::dilate(image.in, out, rect);
      } else {
        cv::medianBlur(image.in, out, 3);
      }
      benchmark::DoNotOptimize(out.data);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// MEDIAN beside cv::medianBlur as a program filtering one image after another sees them: the
// source is left as it is between runs (no restore, so neither finds it freshly written in
// its caches) and both write into the same reused output. Args: bits, threads (0: all),
// who (0: rawfx with the AVX2 forms, 1: rawfx with the best forms, 2: cv::medianBlur).
void BM_MedianUnmodifiedSource(benchmark::State& state) {
  RankImage& image = ImageOf(state.range(0));
  const int threads = Threads(state.range(1));
  const int64_t who = state.range(2);
  if (who == 0 && !rawfx::VectorIsaRuns(VectorIsa::kAvx2)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const rawfx::RowWorker worker = who == 0 ? &Avx2Rows : &rawfx::RankOrderRows;
  state.SetLabel(who == 2   ? std::string("medianBlur, unmodified source")
                 : who == 0 ? std::string("avx2 rows, unmodified source")
                            : std::string(rawfx::VectorIsaName(rawfx::kRankRowDispatch.BestIsa())) +
                                  " rows, unmodified source");
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    if (who == 2) {
      cv::medianBlur(image.in, image.out, 3);
    } else {
      rawfx::RankOrderJob job = image.Job(rawfx::kRankOrderMedian);
      image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
    }
    benchmark::DoNotOptimize(image.dst->pixels);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

void UnmodifiedSourceArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads", "who"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts())
      for (int64_t who : {0, 1, 2}) b->Args({bits, threads, who});
}

// Streaming against cached stores by image size, on a source left as it is between runs:
// where the image fits in the caches, a run finds its source there, and a cached destination
// stays there for whoever reads it next, which the reread form does (a striped sum of the
// destination, timed with the filter). Args: type, bits, side, threads (0: all), isa (0: AVX2,
// 1: best), stores (a rawfx::Stores: 1 cached, 2 streaming), reread (0 or 1).
void BM_RankOrderStores(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  RankImage& image = SizedImageOf(state.range(1), state.range(2));
  const int threads = Threads(state.range(3));
  const bool avx2 = state.range(4) == 0;
  const auto stores = static_cast<rawfx::Stores>(state.range(5));
  const bool reread = state.range(6) == 1;
  if (avx2 && !rawfx::VectorIsaRuns(VectorIsa::kAvx2)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  static VectorIsa isa;
  static rawfx::Stores chosen;
  isa = avx2 ? VectorIsa::kAvx2 : rawfx::kRankRowDispatch.BestIsa();
  chosen = stores;
  const rawfx::RowWorker worker = [](rawfx::RowRange* range) {
    return rawfx::RankOrderRowsOn(isa, range, chosen);
  };
  state.SetLabel(std::string(rawfx::VectorIsaName(isa)) +
                 (stores == rawfx::Stores::kStreaming ? " streaming" : " cached") +
                 (reread ? ", destination reread" : ""));
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  const int stripes = threads * 4;
  for (auto _ : state) {
    rawfx::RankOrderJob job = image.Job(type);
    image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
    if (reread) {
      std::vector<uint64_t> sums(static_cast<size_t>(stripes));
      cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
          const size_t first = image.bytes * i / stripes, end = image.bytes * (i + 1) / stripes;
          uint64_t sum = 0;
          for (size_t b = first; b + 8 <= end; b += 8) {
            uint64_t word;
            std::memcpy(&word, image.dst->pixels + b, 8);
            sum += word;
          }
          sums[static_cast<size_t>(i)] = sum;
        }
      });
      benchmark::DoNotOptimize(sums.data());
    }
    benchmark::DoNotOptimize(image.dst->pixels);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

void StoresArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bits", "side", "threads", "isa", "stores", "reread"});
  for (int64_t type : {0, 2})
    for (int64_t bits : {8, 16})
      for (int64_t side : {512, 1024, 2048, 4096})
        for (int64_t threads : {1, 4, 0})
          for (int64_t isa : {0, 1})
            for (int64_t reread : {0, 1})
              for (int64_t stores :
                   {int64_t(rawfx::Stores::kCached), int64_t(rawfx::Stores::kStreaming)})
                b->Args({type, bits, side, threads, isa, stores, reread});
}

// The limit: copying the image in stripes, on as many threads.
void BM_RankOrderMemcpy(benchmark::State& state) {
  RankImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      StripedMemcpy(image.dst->pixels, image.src->pixels, image.bytes, threads);
      benchmark::DoNotOptimize(image.dst->pixels);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

void RankOrderArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bits", "threads", "path"});
  for (int64_t bits : {8, 16}) {
    for (int64_t type : {0, 1, 2}) {
      for (int64_t threads : {1, 0}) {
        for (int64_t path : {kSse2, kAvx2, kAvx2Cached, kAvx512})
          b->Args({type, bits, threads, path});
      }
      for (int64_t threads : PeerThreadCounts()) b->Args({type, bits, threads, kDispatched});
      b->Args({type, bits, 1, kReference});
    }
  }
}

void PeerArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t type : {0, 1, 2})
      for (int64_t threads : PeerThreadCounts()) b->Args({type, bits, threads});
}

void OpenCvPeerArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bits", "threads", "form"});
  for (int64_t form : {0, 1})
    for (int64_t bits : {8, 16})
      for (int64_t type : {0, 1, 2})
        for (int64_t threads : form == 0 ? PeerThreadCounts() : std::vector<int64_t>{1, 0})
          b->Args({type, bits, threads, form});
}

void MemcpyArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts()) b->Args({0, bits, threads});
}

BENCHMARK(BM_RankOrderRows)->Apply(RankOrderArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpenCvPeer)->Apply(OpenCvPeerArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RankOrderApply)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianUnmodifiedSource)
    ->Apply(UnmodifiedSourceArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RankOrderStores)->Apply(StoresArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RankOrderMemcpy)->Apply(MemcpyArgs)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace rawfx_bench
