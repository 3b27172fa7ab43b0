// The engine's table application against cv::LUT and against copying the image, on the same
// 4096 x 4096 RGBA 8-bit image, on one thread and on all of them, alone and after the scan that
// contrast stretch or equalisation makes first; a 16-bit image against a plain loop over one
// 65536-entry table; and the 16-bit tone effects' three kinds of tables (three wide, one wide
// shared by all channels, byte tables) on a full-size RGBA16 image; and the byte-table rows of
// each layout pinned to each instruction set, beside the copy of the same rows, so that the
// figures without AVX-512 VBMI stand beside those with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "companion/table_apply.h"
#include "companion/usable_cpus.h"
#include "effects/lookup/channel_scan.h"
#include "effects/lookup/engine_scans.h"
#include "framework/lookup_job.h"
#include "framework/row_worker.h"
#include "framework/vector_dispatch.h"

namespace rawfx_bench {
namespace {

using rawfx::REALobject;

constexpr int32_t kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;

int AllThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
int ThreadsOf(const benchmark::State& state) {
  return state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
}

struct TableImage {
  TableImage() : host(Env().host()) {
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    source = rawcompanion::NewRawBitmap(host, kSide, kSide, rawcompanion::kRGBA8);
    std::mt19937 rng(1);
    const auto& r = rawcompanion::RecordOf(host, source);
    for (size_t i = 0; i < kImageBytes; ++i) r.pixels[i] = static_cast<uint8_t>(rng());
    for (int c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) tables[c][v] = static_cast<uint8_t>(rng());
    }
    lut = cv::Mat(1, 256, CV_8UC4);
    for (int v = 0; v < 256; ++v) {
      lut.at<cv::Vec4b>(0, v) = cv::Vec4b(tables[0][v], tables[1][v], tables[2][v], uint8_t(v));
    }
    mat = cv::Mat(kSide, kSide, CV_8UC4, r.pixels);
    out = cv::Mat(kSide, kSide, CV_8UC4);
  }
  ~TableImage() {
    host.Unlock(source);
    host.Unlock(effect);
  }
  rawfx::ByteTablesJob Job() {
    rawfx::ByteTablesJob job{};
    job.redTable = tables[0];
    job.greenTable = tables[1];
    job.blueTable = tables[2];
    return job;
  }

  rawhost::Host& host;
  REALobject effect;
  rawfx::FilterBase* base;
  REALobject source;
  uint8_t tables[3][256];
  cv::Mat lut, mat, out;
};

// Made on first use, released at shutdown with the host's other objects.
template <class Image>
Image& Kept() {
  static Image* image = nullptr;
  if (image == nullptr) {
    image = new Image;
    Env().AtShutdown([] {
      delete image;
      image = nullptr;
    });
  }
  return *image;
}

TableImage& Image() { return Kept<TableImage>(); }

void Finish(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
  state.counters["threads"] = ThreadsOf(state);
}

// Applies the tables in place: the same memory traffic as cv::LUT into a reused image.
void BM_RawfxTableApplyInPlace(benchmark::State& state) {
  TableImage& image = Image();
  rawcompanion::SetThreadCount(ThreadsOf(state));
  auto inPlace = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
      image.base->engine->LookupOperation(rawfx::kTableApplyInPlace));
  for (auto _ : state) {
    rawfx::ByteTablesJob job = image.Job();
    inPlace(image.base, image.source, nullptr, &job.header, rawfx::engine::kJobKindTables);
  }
  Finish(state, kImageBytes);
}

// Under a grey mask of the image's size, random values: the masked rows' blend and the mask
// reader's call per pixel.
void BM_RawfxTableApplyInPlaceMasked(benchmark::State& state) {
  TableImage& image = Image();
  rawhost::Host& host = image.host;
  static REALobject mask = nullptr;
  if (mask == nullptr) {
    REALobject grey = rawcompanion::NewRawBitmap(host, kSide, kSide, rawcompanion::kGray8);
    std::mt19937 rng(4);
    const auto& r = rawcompanion::RecordOf(host, grey);
    for (size_t i = 0; i < size_t{kSide} * r.rowBytes; ++i)
      r.pixels[i] = static_cast<uint8_t>(rng());
    mask = rawcompanion::NewMask(host, grey);
    host.Unlock(grey);  // the mask holds it
    Env().AtShutdown([&host] {
      host.Unlock(mask);
      mask = nullptr;
    });
  }
  rawcompanion::SetThreadCount(ThreadsOf(state));
  auto inPlace = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
      image.base->engine->LookupOperation(rawfx::kTableApplyInPlace));
  for (auto _ : state) {
    rawfx::ByteTablesJob job = image.Job();
    inPlace(image.base, image.source, mask, &job.header, rawfx::engine::kJobKindTables);
  }
  Finish(state, kImageBytes);
}

// The two passes of contrast stretch and equalisation: the scan on the engine's threads, then
// the tables applied in place. Args: threads (0: all), scan (0 ranges, 1 histograms).
void BM_RawfxScanThenTableApplyInPlace(benchmark::State& state) {
  TableImage& image = Image();
  rawcompanion::SetThreadCount(ThreadsOf(state));
  auto inPlace = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
      image.base->engine->LookupOperation(rawfx::kTableApplyInPlace));
  const rawfx::RawBitmapRecord& record = rawcompanion::RecordOf(image.host, image.source);
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(record);
  for (auto _ : state) {
    if (state.range(1) == 0) {
      rawfx::ChannelRange ranges[3];
      rawfx::ScanRanges8(image.base, record, channels, ranges);
      benchmark::DoNotOptimize(ranges);
    } else {
      rawfx::Histograms histograms;
      rawfx::ScanHistograms(image.base, record, channels, histograms);
      benchmark::DoNotOptimize(histograms);
    }
    rawfx::ByteTablesJob job = image.Job();
    inPlace(image.base, image.source, nullptr, &job.header, rawfx::engine::kJobKindTables);
  }
  Finish(state, kImageBytes);
}

// A new bitmap every time, as Apply makes it: includes allocating and first touching it.
void BM_RawfxTableApplyNewImage(benchmark::State& state) {
  TableImage& image = Image();
  rawcompanion::SetThreadCount(ThreadsOf(state));
  auto apply = reinterpret_cast<rawfx::TableApplyFn>(
      image.base->engine->LookupOperation(rawfx::kTableApply));
  for (auto _ : state) {
    rawfx::ByteTablesJob job = image.Job();
    REALobject result =
        apply(image.base, image.source, nullptr, &job.header, rawfx::engine::kJobKindTables, 1);
    benchmark::DoNotOptimize(result);
    image.host.Unlock(result);
  }
  Finish(state, kImageBytes);
}

void BM_OpenCvLut(benchmark::State& state) {
  TableImage& image = Image();
  cv::setNumThreads(ThreadsOf(state));
  for (auto _ : state) {
    cv::LUT(image.mat, image.lut, image.out);
    benchmark::DoNotOptimize(image.out.data);
  }
  cv::setNumThreads(-1);
  Finish(state, kImageBytes);
}

// A new image every time too, as Apply's peer.
void BM_OpenCvLutNewImage(benchmark::State& state) {
  TableImage& image = Image();
  cv::setNumThreads(ThreadsOf(state));
  for (auto _ : state) {
    cv::Mat out;
    cv::LUT(image.mat, image.lut, out);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(-1);
  Finish(state, kImageBytes);
}

// The limit: copying the image, in stripes on as many threads.
void BM_MemcpyImage(benchmark::State& state) {
  TableImage& image = Image();
  cv::setNumThreads(ThreadsOf(state));
  const int stripes = ThreadsOf(state) * 4;
  for (auto _ : state) {
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
      for (int s = range.start; s < range.end; ++s) {
        const size_t first = kImageBytes * s / stripes, end = kImageBytes * (s + 1) / stripes;
        std::memcpy(image.out.data + first, image.mat.data + first, end - first);
      }
    });
    benchmark::DoNotOptimize(image.out.data);
  }
  cv::setNumThreads(-1);
  Finish(state, kImageBytes);
}

BENCHMARK(BM_RawfxTableApplyInPlace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawfxTableApplyInPlaceMasked)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawfxScanThenTableApplyInPlace)
    ->ArgNames({"threads", "scan"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawfxTableApplyNewImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvLut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvLutNewImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- 16 bits: RGBA16 rows through wide tables against one plain table loop ------------------

constexpr int32_t kWide16Width = 4096;
constexpr int32_t kWide16Rows = 64;  // 2 MiB: the lookups, not the memory, set the pace
constexpr size_t kWide16Values = size_t{kWide16Width} * kWide16Rows * 4;

struct WideImage {
  WideImage() : host(Env().host()), table(65536), plainSrc(kWide16Values), plainDst(kWide16Values) {
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    source = rawcompanion::NewRawBitmap(host, kWide16Width, kWide16Rows, rawcompanion::kRGBA16);
    std::mt19937 rng(2);
    for (auto& e : table) e = static_cast<uint16_t>(rng());
    for (auto& v : plainSrc) v = static_cast<uint16_t>(rng());
    std::memcpy(rawcompanion::RecordOf(host, source).pixels, plainSrc.data(), kWide16Values * 2);
  }
  ~WideImage() {
    host.Unlock(source);
    host.Unlock(effect);
  }
  rawhost::Host& host;
  REALobject effect;
  rawfx::FilterBase* base;
  REALobject source;
  std::vector<uint16_t> table, plainSrc, plainDst;
};

WideImage& Wide() { return Kept<WideImage>(); }

void BM_Rawfx16BitWideTables(benchmark::State& state) {
  WideImage& image = Wide();
  rawcompanion::SetThreadCount(1);
  auto inPlace = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
      image.base->engine->LookupOperation(rawfx::kTableApplyInPlace));
  for (auto _ : state) {
    rawfx::LookupTablesJob job{};
    job.redTable = job.greenTable = job.blueTable = image.table.data();
    job.wideTables = 1;
    inPlace(image.base, image.source, nullptr, &job.header, rawfx::engine::kJobKindWideTables);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWide16Values * 2));
}

// Every value through the table, alpha included: no layout, no kept channel.
void BM_Plain16BitTableLoop(benchmark::State& state) {
  WideImage& image = Wide();
  const uint16_t* table = image.table.data();
  for (auto _ : state) {
    const uint16_t* src = image.plainSrc.data();
    uint16_t* dst = image.plainDst.data();
    for (size_t i = 0; i < kWide16Values; ++i) dst[i] = table[src[i]];
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWide16Values * 2));
}

BENCHMARK(BM_Rawfx16BitWideTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plain16BitTableLoop)->Unit(benchmark::kMicrosecond);

// ---- 16 bits at full size: what contrast stretch, exposure and gain hand to the engine -------

constexpr size_t kValues16 = size_t{kSide} * kSide * 4;
constexpr size_t kImageBytes16 = kValues16 * 2;

enum Tables16 : int64_t { kThreeWide, kSharedWide, kByteTables };

struct Image16 {
  Image16() : host(Env().host()), copy(kValues16) {
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    source = rawcompanion::NewRawBitmap(host, kSide, kSide, rawcompanion::kRGBA16);
    std::mt19937 rng(3);
    auto* values = reinterpret_cast<uint16_t*>(rawcompanion::RecordOf(host, source).pixels);
    for (size_t i = 0; i < kValues16; ++i) values[i] = static_cast<uint16_t>(rng());
    // Permutations: run in place again and again, they keep the values spread over the whole
    // table as an image's are, where random tables would gather them on a few hot entries.
    for (auto& t : wide) {
      t.resize(65536);
      std::iota(t.begin(), t.end(), uint16_t{0});
      std::shuffle(t.begin(), t.end(), rng);
    }
    for (auto& t : narrow) {
      for (auto& e : t) e = static_cast<uint8_t>(rng());
    }
  }
  ~Image16() {
    host.Unlock(source);
    host.Unlock(effect);
  }
  const uint16_t* Pixels() const {
    return reinterpret_cast<const uint16_t*>(rawcompanion::RecordOf(host, source).pixels);
  }
  // The job and its jobKind for one kind of tables.
  int32_t Fill(Tables16 kind, rawfx::LookupTablesJob& lookup, rawfx::ByteTablesJob& bytes) {
    if (kind == kByteTables) {
      bytes.redTable = narrow[0];
      bytes.greenTable = narrow[1];
      bytes.blueTable = narrow[2];
      return rawfx::engine::kJobKindTables;
    }
    const bool shared = kind == kSharedWide;
    lookup.redTable = wide[0].data();
    lookup.greenTable = wide[shared ? 0 : 1].data();
    lookup.blueTable = wide[shared ? 0 : 2].data();
    lookup.wideTables = 1;
    return rawfx::engine::kJobKindWideTables;
  }

  rawhost::Host& host;
  REALobject effect;
  rawfx::FilterBase* base;
  REALobject source;
  std::vector<uint16_t> wide[3];
  uint8_t narrow[3][256];
  std::vector<uint16_t> copy;  // the plain loop's and memcpy's destination
};

Image16& Full16() { return Kept<Image16>(); }

int ThreadsOf16(const benchmark::State& state) {
  return state.range(1) == 0 ? AllThreads() : static_cast<int>(state.range(1));
}

// Args: tables (Tables16), threads (0: all), form (0 in place, 1 new image).
void BM_Rawfx16BitTables(benchmark::State& state) {
  Image16& image = Full16();
  const auto kind = static_cast<Tables16>(state.range(0));
  const int threads = ThreadsOf16(state);
  rawcompanion::SetThreadCount(threads);
  auto apply = reinterpret_cast<rawfx::TableApplyFn>(
      image.base->engine->LookupOperation(rawfx::kTableApply));
  auto inPlace = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
      image.base->engine->LookupOperation(rawfx::kTableApplyInPlace));
  for (auto _ : state) {
    rawfx::LookupTablesJob lookup{};
    rawfx::ByteTablesJob bytes{};
    const int32_t jobKind = image.Fill(kind, lookup, bytes);
    rawfx::FilterJob* job = kind == kByteTables ? &bytes.header : &lookup.header;
    if (state.range(2) == 0) {
      inPlace(image.base, image.source, nullptr, job, jobKind);
    } else {
      REALobject result = apply(image.base, image.source, nullptr, job, jobKind, 1);
      benchmark::DoNotOptimize(result);
      image.host.Unlock(result);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes16));
  state.counters["threads"] = threads;
}

// Rows in stripes on `threads` threads, as the engine's peers are run.
template <class Stripe>
void InStripes(int threads, Stripe stripe) {
  cv::setNumThreads(threads);
  const int stripes = threads * 4;
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end; ++s) {
      stripe(size_t{kSide} * s / stripes, size_t{kSide} * (s + 1) / stripes);
    }
  });
  cv::setNumThreads(-1);
}

// The plain loop at full size: colour values through one table, alpha copied. Args: threads.
void BM_Plain16BitTableLoopFull(benchmark::State& state) {
  Image16& image = Full16();
  const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
  const uint16_t* table = image.wide[0].data();
  for (auto _ : state) {
    InStripes(threads, [&](size_t firstRow, size_t endRow) {
      const uint16_t* src = image.Pixels();
      uint16_t* dst = image.copy.data();
      for (size_t i = firstRow * kSide * 4; i < endRow * kSide * 4; i += 4) {
        dst[i] = table[src[i]];
        dst[i + 1] = table[src[i + 1]];
        dst[i + 2] = table[src[i + 2]];
        dst[i + 3] = src[i + 3];
      }
    });
    benchmark::DoNotOptimize(image.copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes16));
  state.counters["threads"] = threads;
}

void BM_MemcpyImage16(benchmark::State& state) {
  Image16& image = Full16();
  const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
  for (auto _ : state) {
    InStripes(threads, [&](size_t firstRow, size_t endRow) {
      std::memcpy(image.copy.data() + firstRow * kSide * 4, image.Pixels() + firstRow * kSide * 4,
                  (endRow - firstRow) * kSide * 8);
    });
    benchmark::DoNotOptimize(image.copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes16));
  state.counters["threads"] = threads;
}

void Tables16Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tables", "threads", "form"});
  for (int64_t form : {0, 1}) {
    for (int64_t kind : {kThreeWide, kSharedWide, kByteTables}) {
      for (int64_t threads : {1, 0}) b->Args({kind, threads, form});
    }
  }
}

BENCHMARK(BM_Rawfx16BitTables)->Apply(Tables16Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plain16BitTableLoopFull)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyImage16)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Byte tables per instruction set, beside the copy of the same bytes ----------------------

// The table run's rows pinned to one set (kReference: the rule value by value; a set without
// rows of its own: the portable rows), or the copy of the image's rows (kCopyRows), run through
// the engine's RunRows on its warm threads, each run after the source is rewritten untimed as
// the pool's memcpy rows do (bench/pool_memcpy_bench.cpp): what without AVX-512 VBMI costs
// against the memory limit. 8-bit layouts, and 16-bit ones through byte tables (jobKind 5).
// Args: layout (the format), tables (0: three of their own, 1: one shared by red, green and
// blue, as exposure and gain give), masked (a grey mask of random values), isa (a VectorIsa,
// or kCopyRows), threads (0: every processor this process may use).
constexpr int64_t kCopyRows = -1;

struct LayoutImage {
  LayoutImage(int32_t format, uint32_t seed) : host(Env().host()) {
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    source = rawcompanion::NewRawBitmap(host, kSide, kSide, format);
    destination = rawcompanion::NewRawBitmap(host, kSide, kSide, format);
    src = &rawcompanion::RecordOf(host, source);
    dst = &rawcompanion::RecordOf(host, destination);
    bytes = size_t(src->rowBytes) * kSide;
    std::mt19937 rng(seed);
    pristine.resize(bytes);
    for (auto& b : pristine) b = static_cast<uint8_t>(rng());
    std::memcpy(src->pixels, pristine.data(), bytes);
    std::memset(dst->pixels, 0, bytes);
    for (auto& t : tables) {
      for (auto& e : t) e = static_cast<uint8_t>(rng());
    }
    REALobject grey = rawcompanion::NewRawBitmap(host, kSide, kSide, rawcompanion::kGray8);
    const auto& g = rawcompanion::RecordOf(host, grey);
    for (size_t i = 0; i < size_t{kSide} * g.rowBytes; ++i) g.pixels[i] = uint8_t(rng());
    mask = rawcompanion::NewMask(host, grey);
    host.Unlock(grey);  // the mask holds it
  }
  ~LayoutImage() {
    for (REALobject o : {mask, destination, source, effect}) host.Unlock(o);
  }

  rawhost::Host& host;
  REALobject effect, source, destination, mask;
  rawfx::FilterBase* base;
  rawfx::RawBitmapRecord *src, *dst;
  size_t bytes;
  std::vector<uint8_t> pristine;
  uint8_t tables[3][256];
};

constexpr int32_t kLayouts[] = {
    rawcompanion::kRGBA8, rawcompanion::kRGB8,   rawcompanion::kGray8, rawcompanion::kGrayAlpha8,
    rawcompanion::kARGB8, rawcompanion::kRGBA16, rawcompanion::kRGB16, rawcompanion::kGray16};

LayoutImage& LayoutImageOf(int32_t format) {
  static LayoutImage* images[std::size(kLayouts)] = {};
  const size_t i = std::find(std::begin(kLayouts), std::end(kLayouts), format) - kLayouts;
  if (images[i] == nullptr) {
    images[i] = new LayoutImage(format, 10 + static_cast<uint32_t>(i));
    Env().AtShutdown([i] {
      delete images[i];
      images[i] = nullptr;
    });
  }
  return *images[i];
}

int32_t CopyImageRows(rawfx::RowRange* range) {
  const rawfx::FilterJob& job = *range->job;
  const size_t rowBytes = size_t(job.width) * job.srcPixelBytes;
  return rawfx::ForEachRow(*range, [&](int32_t, uint8_t* srcRow, uint8_t* dstRow) {
    std::memcpy(dstRow, srcRow, rowBytes);
  });
}

void BM_ByteTableRowsOn(benchmark::State& state) {
  const auto format = static_cast<int32_t>(state.range(0));
  const bool shared = state.range(1) == 1;
  const bool masked = state.range(2) == 1;
  const int64_t path = state.range(3);
  const auto isa = static_cast<rawfx::VectorIsa>(path);
  // All threads: the processors this process may use, so that a run under taskset is not
  // oversubscribed.
  const int threads =
      state.range(4) == 0 ? rawcompanion::UsableCpus() : static_cast<int>(state.range(4));
  if (path != kCopyRows && !rawfx::VectorIsaRuns(isa)) {
    state.SkipWithError("this processor does not run the set");
    return;
  }
  LayoutImage& image = LayoutImageOf(format);
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  std::string label = std::string(rawcompanion::FindFormat(format)->name) + " ";
  if (path == kCopyRows) {
    label += "memcpy rows";
  } else {
    label += rawfx::VectorIsaName(isa);
    if (isa != rawfx::VectorIsa::kReference && !rawcompanion::kTableRowDispatch.Has(isa)) {
      label += " (portable rows)";
    }
  }
  state.SetLabel(label);
  rawfx::MaskReader* reader =
      masked ? &rawcompanion::MaskReaderOf(image.host, image.mask) : nullptr;
  auto plan = std::make_unique<rawcompanion::TablePlan>();
  for (auto _ : state) {
    StripedMemcpy(image.src->pixels, image.pristine.data(), image.bytes, threads);
    const auto start = std::chrono::steady_clock::now();
    rawfx::ByteTablesJob job{};
    job.redTable = image.tables[0];
    job.greenTable = image.tables[shared ? 0 : 1];
    job.blueTable = image.tables[shared ? 0 : 2];
    rawfx::FillJobHeader(job.header, image.src, image.dst, reader);
    rawfx::RowWorker worker = &CopyImageRows;
    if (path != kCopyRows) {
      rawcompanion::PrepareTablePlan(*plan, job.header, rawfx::engine::kJobKindTables, *image.src,
                                     isa);
      rawcompanion::AttachPlan(job.header, plan.get());
      worker = masked ? &rawcompanion::TableRowsMasked : &rawcompanion::TableRows;
    }
    image.base->engine->RunRows(image.base, &job.header, worker, rawfx::engine::kRunModeRows);
    benchmark::DoNotOptimize(image.dst->pixels);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  cv::setNumThreads(-1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes));
  state.counters["threads"] = threads;
}

void ByteTableRowsArgs(benchmark::internal::Benchmark* b) {
  using rawfx::VectorIsa;
  b->ArgNames({"layout", "shared", "masked", "isa", "threads"});
  const int64_t paths[] = {kCopyRows, int64_t(VectorIsa::kReference), int64_t(VectorIsa::kSse2),
                           int64_t(VectorIsa::kAvx2), int64_t(VectorIsa::kAvx512Vbmi)};
  for (int32_t layout : kLayouts) {
    for (int64_t threads : PeerThreadCounts()) {
      for (int64_t shared : {0, 1}) {
        for (int64_t masked : {0, 1}) {
          for (int64_t path : paths) {
            // The copy needs no tables or mask: one row per layout and thread count.
            if (path == kCopyRows && (shared != 0 || masked != 0)) continue;
            b->Args({layout, shared, masked, path, threads});
          }
        }
      }
    }
  }
}

BENCHMARK(BM_ByteTableRowsOn)
    ->Apply(ByteTableRowsArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace rawfx_bench
