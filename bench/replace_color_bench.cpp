// Colour replacement beside its peer on the same 4096 x 4096 RGBA image, 8 and 16 bits, on one
// thread and on all of them. The peer is the same exact sphere test written with OpenCV: the
// squared Euclidean distance of every pixel to the key (cv::absdiff, cv::multiply, cv::transform
// to one channel, in float for 8 bits, where every sum is exact, and in double for 16 bits),
// cv::compare against the bound, and setTo of the fill colour under that mask; into a reused
// image (form 0, the traffic of ApplyInPlace) or a new one (form 1, Apply). Beside them: the
// workers through the engine's RunRows into a reused destination (dispatched, each instruction
// set pinned, the per-pixel reference path), ApplyInPlace and Apply through the host, and the
// memcpy limit. Half of the pixels lie near the key, so that both outcomes are common.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>

#include "bench_env.h"
#include "effects/replace_color/replace_color_catalog.h"
#include "effects/replace_color/replace_color_job.h"
#include "effects/replace_color/replace_color_rows.h"
#include "framework/filter_engine.h"
#include "striped_memcpy.h"

namespace rawfx_bench {
namespace {

using rawfx::REALobject;
using rawfx::VectorIsa;

constexpr int32_t kSide = 4096;
constexpr int32_t kKey8[3] = {120, 80, 200};
constexpr int32_t kTolerancePercent = 10;

int AllThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
int Threads(int64_t arg) { return arg == 0 ? AllThreads() : static_cast<int>(arg); }

rawfx::ReplaceColorData Parameters() {
  rawfx::ReplaceColorData data{};
  const auto wide = [](int32_t v) { return static_cast<uint16_t>(v * 257); };
  data.sourceColor = {uint8_t(kKey8[0]), uint8_t(kKey8[1]), uint8_t(kKey8[2]), 255,
                      wide(kKey8[0]),    wide(kKey8[1]),    wide(kKey8[2]),    65535};
  data.fillColor = {10, 250, 30, 255, wide(10), wide(250), wide(30), 65535};
  data.toleranceValue = kTolerancePercent;
  data.toleranceIsPercent = 1;
  return data;
}

// One source, its pristine copy and a reused destination per depth, made on first use.
struct ReplaceImage : EngineImages {
  explicit ReplaceImage(int32_t bits) : EngineImages(bits, kSide), bits(bits) {
    std::mt19937 rng(static_cast<uint32_t>(bits));
    const int32_t scale = bits == 8 ? 1 : 257;
    const int32_t max = bits == 8 ? 255 : 65535;
    for (int64_t i = 0; i < int64_t{kSide} * kSide; ++i) {
      const bool near = rng() % 2 == 0;
      for (int32_t k = 0; k < 4; ++k) {
        int32_t v = static_cast<int32_t>(rng() % uint32_t(max + 1));
        if (near && k < 3)
          v = std::clamp(kKey8[k] * scale + int32_t(rng() % 61) * scale - 30 * scale, 0, max);
        if (bits == 8) {
          src->pixels[i * 4 + k] = static_cast<uint8_t>(v);
        } else {
          const auto w = static_cast<uint16_t>(v);
          std::memcpy(src->pixels + i * 8 + k * 2, &w, 2);
        }
      }
    }
    KeepSource();
    std::memset(dst->pixels, 0, bytes);
    const int cvType = bits == 8 ? CV_8UC4 : CV_16UC4;
    in = cv::Mat(kSide, kSide, cvType, src->pixels, size_t(src->rowBytes));
    out = cv::Mat(kSide, kSide, cvType, dst->pixels, size_t(dst->rowBytes));
    // The peer's bound: the same threshold's largest matching sum of squares.
    const rawfx::ReplaceColorData data = Parameters();
    rawfx::ReplaceColorPayload payload{};
    rawfx::PrepareReplaceColor(data, *src, payload);
    threshold = payload.threshold;
  }

  rawfx::ReplaceColorJob Job(bool inPlace) const {
    rawfx::ReplaceColorJob job{};
    rawfx::PrepareReplaceColor(Parameters(), *src, job.payload);
    rawcompanion::FillJobHeader(job.header, src, inPlace ? src : dst, nullptr);
    return job;
  }

  int32_t bits;
  cv::Mat in, out;
  uint32_t threshold = 0;
};

ReplaceImage& ImageOf(int64_t bits) {
  static ReplaceImage* images[2] = {};
  ReplaceImage*& image = images[bits == 8 ? 0 : 1];
  if (image == nullptr) image = new ReplaceImage(static_cast<int32_t>(bits));
  return *image;
}

void Finish(benchmark::State& state, const ReplaceImage& image, int threads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes));
  state.counters["threads"] = threads;
}

int32_t Reference8(rawfx::RowRange* r) {
  return rawfx::ReplaceColorRows8On(VectorIsa::kReference, r);
}
int32_t Reference16(rawfx::RowRange* r) {
  return rawfx::ReplaceColorRows16On(VectorIsa::kReference, r);
}
int32_t Sse2Rows8(rawfx::RowRange* r) { return rawfx::ReplaceColorRows8On(VectorIsa::kSse2, r); }
int32_t Sse2Rows16(rawfx::RowRange* r) { return rawfx::ReplaceColorRows16On(VectorIsa::kSse2, r); }
int32_t Avx2Rows8(rawfx::RowRange* r) { return rawfx::ReplaceColorRows8On(VectorIsa::kAvx2, r); }
int32_t Avx2Rows16(rawfx::RowRange* r) { return rawfx::ReplaceColorRows16On(VectorIsa::kAvx2, r); }
enum Path : int64_t { kDispatched = 0, kReference = 1, kSse2 = 2, kAvx2 = 3 };

// Args: bits, threads (0: all), path. The workers into the reused destination.
void BM_ReplaceColorRows(benchmark::State& state) {
  ReplaceImage& image = ImageOf(state.range(0));
  const int threads = Threads(state.range(1));
  const Path path = static_cast<Path>(state.range(2));
  if (path == kAvx2 && !rawfx::VectorIsaRuns(VectorIsa::kAvx2)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const bool bytes = image.bits == 8;
  const rawfx::RowWorker worker =
      path == kReference ? (bytes ? &Reference8 : &Reference16)
      : path == kSse2    ? (bytes ? &Sse2Rows8 : &Sse2Rows16)
      : path == kAvx2    ? (bytes ? &Avx2Rows8 : &Avx2Rows16)
                         : (bytes ? &rawfx::ReplaceColorRows8 : &rawfx::ReplaceColorRows16);
  state.SetLabel(path == kDispatched  ? rawfx::VectorIsaName(rawfx::kReplaceRowDispatch.BestIsa())
                 : path == kReference ? "reference"
                 : path == kSse2      ? "sse2"
                                      : "avx2");
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      rawfx::ReplaceColorJob job = image.Job(false);
      image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
      benchmark::DoNotOptimize(image.dst->pixels);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// Args: bits, threads, form (0 ApplyInPlace on the source, restored untimed; 1 Apply).
void BM_ReplaceColorEffect(benchmark::State& state) {
  std::string error;
  if (!Env().LoadPlugin(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  rawhost::Host& host = Env().host();
  ReplaceImage& image = ImageOf(state.range(0));
  const int threads = Threads(state.range(1));
  const bool apply = state.range(2) == 1;
  REALobject effect = host.New(rawfx::kReplaceColorCatalog.name);
  REALobject key = rawcompanion::NewColor8(host, kKey8[0], kKey8[1], kKey8[2]);
  REALobject fill = rawcompanion::NewColor8(host, 10, 250, 30);
  host.Call<void>(effect, rawfx::kSetColorsRow.declaration, key, fill, false);
  host.Call<void>(effect, rawfx::kSetToleranceRow.declaration, double{kTolerancePercent}, true);
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  state.SetLabel(apply ? "Apply, a fresh image each call" : "ApplyInPlace, in place");
  for (auto _ : state) {
    REALobject result = nullptr;
    image.TimeRestored(state, threads, [&] {
      if (apply) {
        result = host.Call<REALobject>(effect, rawfx::kApplyDeclaration, image.source);
        benchmark::DoNotOptimize(result);
      } else {
        host.Call<void>(effect, rawfx::kApplyInPlaceDeclaration, image.source);
      }
    });
    if (result != nullptr) host.Unlock(result);
  }
  cv::setNumThreads(-1);
  host.Unlock(fill);
  host.Unlock(key);
  host.Unlock(effect);
  Finish(state, image, threads);
}

// The exact sphere test with OpenCV. Args: bits, threads, form (0 into the reused image, 1
// into a new image).
void BM_ReplaceColorOpenCv(benchmark::State& state) {
  ReplaceImage& image = ImageOf(state.range(0));
  const int threads = Threads(state.range(1));
  const bool newImage = state.range(2) == 1;
  const bool bytes = image.bits == 8;
  const double scale = bytes ? 1 : 257;
  const cv::Scalar key(kKey8[0] * scale, kKey8[1] * scale, kKey8[2] * scale, 0);
  const cv::Scalar fill(10 * scale, 250 * scale, 30 * scale, 65535);
  // The sum of the squares of the three colour differences; alpha weighs nothing.
  const cv::Matx14f weights(1, 1, 1, 0);
  const cv::Matx14d weights64(1, 1, 1, 0);
  // Matches: the root truncated to at most threshold, i.e. the sum below (threshold + 1)^2.
  const double bound = (double(image.threshold) + 1) * (double(image.threshold) + 1) - 0.5;
  cv::Mat difference, wide, squares, sums, match;
  cv::setNumThreads(threads);
  state.SetLabel(newImage ? "into a fresh image each call" : "into the reused output");
  for (auto _ : state) {
    cv::Mat result;
    image.TimeRestored(state, threads, [&] {
      cv::absdiff(image.in, key, difference);
      difference.convertTo(wide, bytes ? CV_32FC4 : CV_64FC4);
      cv::multiply(wide, wide, squares);
      if (bytes) {
        cv::transform(squares, sums, weights);
      } else {
        cv::transform(squares, sums, weights64);
      }
      cv::compare(sums, bound, match, cv::CMP_LE);
      if (newImage) {
        result = image.in.clone();
        result.setTo(fill, match);
        benchmark::DoNotOptimize(result.data);
      } else {
        image.in.copyTo(image.out);
        image.out.setTo(fill, match);
        benchmark::DoNotOptimize(image.out.data);
      }
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// The limit: copying the image in stripes, on as many threads.
void BM_ReplaceColorMemcpy(benchmark::State& state) {
  ReplaceImage& image = ImageOf(state.range(0));
  const int threads = Threads(state.range(1));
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

void RowsArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads", "path"});
  for (int64_t bits : {8, 16}) {
    for (int64_t threads : {1, 0})
      for (int64_t path : {kDispatched, kSse2, kAvx2}) b->Args({bits, threads, path});
    b->Args({bits, 1, kReference});
  }
}

void FormArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads", "form"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts())
      for (int64_t form : {0, 1}) b->Args({bits, threads, form});
}

void MemcpyArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts()) b->Args({bits, threads});
}

BENCHMARK(BM_ReplaceColorRows)->Apply(RowsArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReplaceColorEffect)->Apply(FormArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReplaceColorOpenCv)->Apply(FormArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReplaceColorMemcpy)->Apply(MemcpyArgs)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace rawfx_bench
