// Selective colour beside its peer on the same 4096 x 4096 RGBA image, 8 and 16 bits, on one
// thread and on all of them: 1, 3 and 10 kept colours (a third of them inside circles), grey
// and sepia backgrounds, and the background mask. The peer is the same work written with
// OpenCV: the grey (cvtColor) or sepia (transform) background, the same exact colour tests
// as sums of squares against integer bounds on float planes (circles as drawn discs), and the
// masked copy of the kept pixels; beside both, the memcpy limit. The effect runs through the
// engine's RunRows into a reused destination (the traffic of OpenCV's reused output), with
// the dispatched workers and, on one thread, the per-pixel reference path. BM_SelectiveEffect
// calls the effect itself through the host instead (ApplyInPlace and Apply, two kept colours),
// also as the first run of a pool just restarted by SetThreadCount, which is what the tool's
// one call with --threads is: the row benchmarks never pass through the effect's operations,
// the engine's in-place path or a fresh pool. BM_SelectiveRowsInPlace runs the rows in place
// with each kind of store.
//
// The default run is the whole matrix (about a minute); --benchmark_filter picks
// a part, e.g. BM_Selective.*colors:10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_env.h"
#include "effects/replace_color/color_distance.h"
#include "effects/selective_color/selective_color_catalog.h"
#include "effects/selective_color/selective_color_job.h"
#include "effects/selective_color/selective_pixels.h"
#include "effects/selective_color/selective_plan.h"
#include "effects/selective_color/selective_rows.h"
#include "framework/filter_engine.h"
#include "striped_memcpy.h"

namespace rawfx_bench {
namespace {

using rawfx::REALobject;
using rawfx::VectorIsa;

constexpr int32_t kSide = 4096;
constexpr float kTolerance = 0.1f;

int AllThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
int Threads(int64_t arg) { return arg == 0 ? AllThreads() : static_cast<int>(arg); }

// A kept colour: the image's own colour at a point, and for every third one a circle there.
struct KeptColour {
  uint16_t red, green, blue;
  bool circle;
  int32_t x, y;
  float radius;
};

struct SelectiveImage : EngineImages {
  explicit SelectiveImage(int32_t bits) : EngineImages(bits, kSide), bits(bits) {
    rawhost::Host& host = Env().host();
    mask = rawcompanion::NewRawBitmap(host, kSide, kSide, rawcompanion::kGray8, kSide);
    maskRecord = &rawcompanion::RecordOf(host, mask);
    // Smooth colour fields with noise, opaque: the colour tests match patches of the image.
    std::mt19937 rng(bits);
    const double max = bits == 8 ? 255.0 : 65535.0;
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const double noise = (static_cast<double>(rng() % 1000) / 1000.0 - 0.5) * 0.04;
        const double v[4] = {0.5 + 0.45 * std::sin(x / 301.0) + noise,
                             0.5 + 0.45 * std::cos(y / 257.0) - noise,
                             0.5 + 0.45 * std::sin((x + y) / 409.0), 1.0};
        for (int c = 0; c < 4; ++c) Set(x, y, c, static_cast<uint32_t>(v[c] * max));
      }
    }
    KeepSource();
    std::memset(dst->pixels, 0, bytes);
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t x = 200 + (i * 1543) % 3700, y = 300 + (i * 2099) % 3500;
      colours.push_back({static_cast<uint16_t>(Get(x, y, 0)), static_cast<uint16_t>(Get(x, y, 1)),
                         static_cast<uint16_t>(Get(x, y, 2)), i % 3 == 1, x, y, 700.0f});
    }
    const int cvType = bits == 8 ? CV_8UC4 : CV_16UC4;
    in = cv::Mat(kSide, kSide, cvType, src->pixels, size_t(src->rowBytes));
    out = cv::Mat(kSide, kSide, cvType, dst->pixels, size_t(dst->rowBytes));
  }

  uint32_t Get(int32_t x, int32_t y, int32_t c) const {
    const uint8_t* p = src->pixels + static_cast<intptr_t>(y) * src->rowBytes;
    if (bits == 8) return p[x * 4 + c];
    uint16_t v;
    std::memcpy(&v, p + x * 8 + c * 2, 2);
    return v;
  }
  void Set(int32_t x, int32_t y, int32_t c, uint32_t value) {
    uint8_t* p = src->pixels + static_cast<intptr_t>(y) * src->rowBytes;
    if (bits == 8) {
      p[x * 4 + c] = static_cast<uint8_t>(value);
    } else {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(p + x * 8 + c * 2, &v, 2);
    }
  }

  // The payload as the effect prepares it for these colours (all opaque).
  rawfx::SelectiveColorJob Job(int32_t count, bool sepia, bool maskWork) const {
    rawfx::SelectiveColorJob job{};
    rawfx::SelectiveColorPayload& p = job.payload;
    p.colorCount = static_cast<uint8_t>(count);
    for (int32_t i = 0; i < count; ++i) {
      const KeptColour& c = colours[i];
      p.keyRed[i] = c.red;
      p.keyGreen[i] = c.green;
      p.keyBlue[i] = c.blue;
      p.distanceLimit[i] = rawfx::DistanceLimitFor(kTolerance, bits);
      p.positional[i] = c.circle ? 1 : 0;
      p.centerX[i] = c.x;
      p.centerY[i] = c.y;
      p.radius[i] = c.radius;
    }
    p.redChannel = 0;
    p.greenChannel = 1;
    p.blueChannel = 2;
    p.sepiaStrength = rawfx::SepiaStrengthFor(1.0f, bits);
    if (bits == 8) {
      p.background8 = sepia ? &rawfx::SepiaPixel8 : &rawfx::GreyPixel8;
    } else {
      p.background16 = sepia ? &rawfx::SepiaPixel16 : &rawfx::GreyPixel16;
    }
    rawcompanion::FillJobHeader(job.header, src, maskWork ? maskRecord : dst, nullptr);
    return job;
  }

  int32_t bits;
  rawfx::REALobject mask;
  rawfx::RawBitmapRecord* maskRecord;
  std::vector<KeptColour> colours;
  cv::Mat in, out;
};

// Kept until the process ends: the host they live in is shut down before static destructors
// run, so they are never released one by one.
SelectiveImage& ImageOf(int64_t bits) {
  static SelectiveImage* images[2] = {};
  SelectiveImage*& image = images[bits == 8 ? 0 : 1];
  if (image == nullptr) image = new SelectiveImage(static_cast<int32_t>(bits));
  return *image;
}

void Finish(benchmark::State& state, const SelectiveImage& image, int threads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes));
  state.counters["threads"] = threads;
}

int32_t Reference8(rawfx::RowRange* r) { return rawfx::SelectiveRows8On(VectorIsa::kReference, r); }
int32_t Reference16(rawfx::RowRange* r) {
  return rawfx::SelectiveRows16On(VectorIsa::kReference, r);
}
int32_t Sse2Rows8(rawfx::RowRange* r) { return rawfx::SelectiveRows8On(VectorIsa::kSse2, r); }
int32_t Sse2Rows16(rawfx::RowRange* r) { return rawfx::SelectiveRows16On(VectorIsa::kSse2, r); }

enum Path : int64_t { kDispatched = 0, kReference = 1, kSse2 = 2 };

// Args: colours, background (0 grey, 1 sepia), bits, threads (0: all), path.
void BM_SelectiveRows(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool sepia = state.range(1) != 0;
  SelectiveImage& image = ImageOf(state.range(2));
  const int threads = Threads(state.range(3));
  const Path path = static_cast<Path>(state.range(4));
  const bool wide = image.bits == 16;
  const rawfx::RowWorker worker = path == kReference ? (wide ? &Reference16 : &Reference8)
                                  : path == kSse2
                                      ? (wide ? &Sse2Rows16 : &Sse2Rows8)
                                      : (wide ? &rawfx::SelectiveRows16 : &rawfx::SelectiveRows8);
  state.SetLabel(std::string(path == kReference ? "reference"
                             : path == kSse2
                                 ? "sse2"
                                 : rawfx::VectorIsaName(rawfx::kSelectiveRowDispatch.BestIsa())) +
                 " rows into the reused output");
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      rawfx::SelectiveColorJob job = image.Job(count, sepia, false);
      image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
      benchmark::DoNotOptimize(image.dst->pixels);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// The rows in place (the source is the destination, as ApplyInPlace runs them), two kept
// colours, with the stores the plan picks by size, or cached or streaming stores forced:
// streaming was the default for large images in place too, and cost a third more on one
// thread here; the row benchmarks above write another image, where streaming pays. Args: stores
// (0 by size, 1 cached, 2 streaming), bits, threads (0: all).
template <rawfx::Stores kStores>
int32_t InPlaceRows8(rawfx::RowRange* r) {
  return rawfx::SelectiveRows8On(rawfx::kSelectiveRowDispatch.BestIsa(), r, kStores);
}
template <rawfx::Stores kStores>
int32_t InPlaceRows16(rawfx::RowRange* r) {
  return rawfx::SelectiveRows16On(rawfx::kSelectiveRowDispatch.BestIsa(), r, kStores);
}
constexpr rawfx::RowWorker kInPlaceRows[2][3] = {
    {&InPlaceRows8<rawfx::Stores::kBySize>, &InPlaceRows8<rawfx::Stores::kCached>,
     &InPlaceRows8<rawfx::Stores::kStreaming>},
    {&InPlaceRows16<rawfx::Stores::kBySize>, &InPlaceRows16<rawfx::Stores::kCached>,
     &InPlaceRows16<rawfx::Stores::kStreaming>}};

void BM_SelectiveRowsInPlace(benchmark::State& state) {
  const int64_t stores = state.range(0);
  SelectiveImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  const rawfx::RowWorker worker = kInPlaceRows[image.bits == 16 ? 1 : 0][stores];
  const char* const kStoreNames[] = {"stores by size", "cached stores", "streaming stores"};
  state.SetLabel(std::string(rawfx::VectorIsaName(rawfx::kSelectiveRowDispatch.BestIsa())) +
                 " rows in place, " + kStoreNames[stores]);
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      rawfx::SelectiveColorJob job = image.Job(2, false, false);
      rawcompanion::FillJobHeader(job.header, image.src, image.src, nullptr);
      image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
      benchmark::DoNotOptimize(image.src->pixels);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// The effect itself through the host, as an application (or the tool) calls it: two kept
// colours (red within 0.2, green within 0.1), ApplyInPlace (form 0) or Apply (form 1).
// Restart 1 sets the thread count again before every timed call, untimed, so that each call
// is the first run of a freshly started pool, as the tool's single call with --threads is;
// restart 0 times the pool's steady state. Args: bits, threads (0: all), form, restart.
void BM_SelectiveEffect(benchmark::State& state) {
  std::string error;
  if (!Env().LoadPlugin(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  SelectiveImage& image = ImageOf(state.range(0));
  const int threads = Threads(state.range(1));
  const bool inPlace = state.range(2) == 0;
  const bool restart = state.range(3) != 0;
  rawhost::Host& host = Env().host();
  REALobject effect = host.New(rawfx::kSelectiveColorCatalog.name);
  const std::pair<REALobject, float> keeps[] = {{rawcompanion::NewColor8(host, 255, 0, 0), 0.2f},
                                                {rawcompanion::NewColor8(host, 0, 255, 0), 0.1f}};
  for (const auto& [colour, tolerance] : keeps) {
    host.Call<void, REALobject, float>(effect, rawfx::kAddColorRow.declaration, colour, tolerance);
    host.Unlock(colour);
  }
  state.SetLabel(std::string(inPlace ? "ApplyInPlace" : "Apply") +
                 (restart ? ", the first run of a restarted pool" : ", the pool running"));
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    if (restart) rawcompanion::SetThreadCount(threads);
    REALobject result = nullptr;
    image.TimeRestored(state, threads, [&] {
      if (inPlace) {
        host.Call<void>(effect, rawfx::kApplyInPlaceDeclaration, image.source);
      } else {
        result = host.Call<REALobject>(effect, rawfx::kApplyDeclaration, image.source);
      }
    });
    host.Unlock(result);
  }
  cv::setNumThreads(-1);
  if (host.Get<int32_t>(effect, "Status") != 0) state.SkipWithError("the effect set a status");
  host.Unlock(effect);
  Finish(state, image, threads);
}

// Args: colours, bits, threads.
void BM_BackgroundMaskRows(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  SelectiveImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  const rawfx::RowWorker worker =
      image.bits == 16 ? &rawfx::BackgroundMaskRows16 : &rawfx::BackgroundMaskRows8;
  state.SetLabel(std::string(rawfx::VectorIsaName(rawfx::kSelectiveRowDispatch.BestIsa())) +
                 " rows into the reused mask");
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      rawfx::SelectiveColorJob job = image.Job(count, false, true);
      image.Base().engine->RunRows(&image.Base(), &job.header, worker, rawfx::engine::kRunModeRows);
      benchmark::DoNotOptimize(image.maskRecord->pixels);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// The same colour tests with OpenCV: test colours scaled by alpha, P - D <= bound - K per
// colour on float planes (exact for these integers), discs for the circles, one kept mask.
void KeptMaskWithOpenCv(const SelectiveImage& image, int32_t count, cv::Mat& kept) {
  const double max = image.bits == 8 ? 255.0 : 65535.0;
  std::vector<cv::Mat> planes;
  cv::split(image.in, planes);
  cv::Mat t[3], alpha;
  planes[3].convertTo(alpha, CV_32F, 1.0 / max);
  for (int c = 0; c < 3; ++c) {
    planes[c].convertTo(t[c], CV_32F);
    cv::multiply(t[c], alpha, t[c]);
  }
  // The peer rounds where the effect truncates; the work is the same.
  cv::Mat p, sq;
  cv::multiply(t[0], t[0], p, 2.0);
  cv::multiply(t[1], t[1], sq, 4.0);
  p += sq;
  cv::multiply(t[2], t[2], sq, 3.0);
  p += sq;
  kept = cv::Mat::zeros(kSide, kSide, CV_8U);
  cv::Mat d, hit, disc;
  for (int32_t i = 0; i < count; ++i) {
    const KeptColour& c = image.colours[i];
    const int64_t bound = rawfx::SquaredDistanceBound(
        rawfx::DistanceLimitFor(kTolerance, image.bits), image.bits / 8);
    const int64_t own = rawfx::WeightedSquaredDistance(c.red, c.green, c.blue);
    cv::addWeighted(t[0], 4.0 * c.red, t[1], 8.0 * c.green, 0.0, d);
    cv::scaleAdd(t[2], 6.0 * c.blue, d, d);
    cv::subtract(p, d, d);
    cv::compare(d, static_cast<double>(bound - own), hit, cv::CMP_LE);
    if (c.circle) {
      disc = cv::Mat::zeros(kSide, kSide, CV_8U);
      cv::circle(disc, cv::Point(c.x, c.y), static_cast<int>(c.radius), cv::Scalar(255),
                 cv::FILLED);
      cv::bitwise_and(hit, disc, hit);
    }
    cv::bitwise_or(kept, hit, kept);
  }
}

// Args: colours, background, bits, threads.
void BM_SelectiveOpenCv(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool sepia = state.range(1) != 0;
  SelectiveImage& image = ImageOf(state.range(2));
  const int threads = Threads(state.range(3));
  state.SetLabel(sepia ? "transform + tests + copyTo into the reused output"
                       : "cvtColor + tests + copyTo into the reused output");
  cv::setNumThreads(threads);
  const double s = rawfx::SepiaStrengthFor(1.0f, image.bits);
  // Y = 0.299 R + 0.587 G + 0.114 B, then red, green, blue = Y + (0.956, -0.272, -1.105) S.
  const cv::Matx44f sepiaMatrix(0.299f, 0.587f, 0.114f, 0, 0.299f, 0.587f, 0.114f, 0, 0.299f,
                                0.587f, 0.114f, 0, 0, 0, 0, 1);
  const cv::Scalar sepiaOffset(0.956 * s, -0.272 * s, -1.105 * s, 0);
  cv::Mat grey, kept;
  for (auto _ : state) {
    image.TimeRestored(state, threads, [&] {
      if (sepia) {
        cv::transform(image.in, image.out, sepiaMatrix);
        cv::add(image.out, sepiaOffset, image.out);
      } else {
        cv::cvtColor(image.in, grey, cv::COLOR_RGBA2GRAY);
        cv::cvtColor(grey, image.out, cv::COLOR_GRAY2RGBA);
        const int fromTo[] = {3, 3};
        cv::mixChannels(&image.in, 1, &image.out, 1, fromTo, 1);  // the source's alpha
      }
      KeptMaskWithOpenCv(image, count, kept);
      image.in.copyTo(image.out, kept);
      benchmark::DoNotOptimize(image.out.data);
    });
  }
  cv::setNumThreads(-1);
  Finish(state, image, threads);
}

// The limit: copying the image in stripes, on as many threads.
void BM_SelectiveMemcpy(benchmark::State& state) {
  SelectiveImage& image = ImageOf(state.range(0));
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
  b->ArgNames({"colors", "sepia", "bits", "threads", "path"});
  for (int64_t bits : {8, 16}) {
    for (int64_t colors : {1, 3, 10}) {
      for (int64_t sepia : {0, 1}) {
        for (int64_t threads : PeerThreadCounts())
          b->Args({colors, sepia, bits, threads, kDispatched});
      }
    }
    for (int64_t colors : {1, 10}) {
      b->Args({colors, 0, bits, 1, kSse2});
      b->Args({colors, 0, bits, 1, kReference});
    }
  }
}

void PeerArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"colors", "sepia", "bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t colors : {1, 3, 10})
      for (int64_t sepia : {0, 1})
        for (int64_t threads : PeerThreadCounts()) b->Args({colors, sepia, bits, threads});
}

void MaskArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"colors", "bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts()) b->Args({10, bits, threads});
}

void EffectArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads", "form", "restart"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts())
      for (int64_t form : {0, 1})
        for (int64_t restart : {0, 1}) b->Args({bits, threads, form, restart});
}

void InPlaceArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"stores", "bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts())
      for (int64_t stores : {0, 1, 2}) b->Args({stores, bits, threads});
}

void MemcpyArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "threads"});
  for (int64_t bits : {8, 16})
    for (int64_t threads : PeerThreadCounts()) b->Args({bits, threads});
}

BENCHMARK(BM_SelectiveRows)->Apply(RowsArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SelectiveOpenCv)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SelectiveRowsInPlace)
    ->Apply(InPlaceArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_SelectiveEffect)->Apply(EffectArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BackgroundMaskRows)->Apply(MaskArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SelectiveMemcpy)->Apply(MemcpyArgs)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace rawfx_bench
