// The five lookup-table effects through the host, beside their peers on the same 4096 x 4096
// RGBA image in the same run, at 8 and 16 bits, on one thread and on all of them.
//
// Each iteration of a row restores the source (untimed, in stripes on the row's thread count,
// as a multi-threaded producer leaves an image), times the effect call, restores the source
// again and times the peer on it, then the memcpy limit: the three medians come from the same
// iterations, so that a burst of load from other work on the machine falls on the effect and
// on what it is held against alike (measured a row apart, seconds or minutes later, they once
// made in place look twice as slow as Apply). The peers:
//   map, exposure, gain at 8 bits   cv::LUT with the three tables (alpha through identity)
//   equalise at 8 bits              cv::split, cv::equalizeHist on the three colours, cv::merge
//   equalise at 16 bits             the 256-bin histogram of v >> 8 per colour, counted in
//                                   stripes on as many threads and merged, the three tables
//                                   built from it, then applied (OpenCV has neither a 16-bit
//                                   equalizeHist nor a 16-bit LUT): the effect's own work
//   stretch at 8 and 16 bits        cv::split, cv::minMaxLoc + convertTo per colour, cv::merge
//   the others at 16 bits           a plain loop through one 65536-entry table (OpenCV has no
//                                   16-bit LUT), on as many threads
//   limit                           memcpy of the image in stripes, on as many threads
// Every peer reads the restored source and runs once untimed first, so that OpenCV's threads
// are as warm as the engine's. Form 0 is ApplyInPlace, beside the peer writing into a reused
// output (the same traffic); form 1 is Apply, which also makes and first touches a fresh
// bitmap each call, beside the peer writing into a fresh image allocated in its timed run. Equalise
// and stretch rows also time their scan alone on the engine's threads (scan_ms, restored source,
// same iterations). The in-place rows also time the effect's two shares apart, in the order the
// effect runs them on a restored source (SplitJob): library_ms, the library's own work (scan and
// table building), and engine_ms, the companion engine's table run that follows it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "effects/lookup/channel_scan.h"
#include "effects/lookup/contrast_stretch_catalog.h"
#include "effects/lookup/engine_scans.h"
#include "effects/lookup/equalize_catalog.h"
#include "effects/lookup/equalize_tables.h"
#include "effects/lookup/exposure_catalog.h"
#include "effects/lookup/exposure_table.h"
#include "effects/lookup/gain_catalog.h"
#include "effects/lookup/gain_table.h"
#include "effects/lookup/map_catalog.h"
#include "effects/lookup/stretch_tables.h"
#include "effects/lookup/table_cleanup.h"
#include "framework/filter_engine.h"
#include "framework/lookup_job.h"
#include "striped_memcpy.h"

namespace rawfx_bench {
namespace {

using rawfx::REALobject;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 4096;

int AllThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
int Threads(int64_t arg) { return arg == 0 ? AllThreads() : static_cast<int>(arg); }

enum Tone : int64_t { kMap, kEqualize, kStretch, kExposure, kGain };
// The rows' own short names, which bench/plot_scaling.sh reads back from the labels ("stretch").
const char* const kToneNames[] = {"map", "equalize", "stretch", "exposure", "gain"};
const char* const kClassNames[] = {rawfx::kMapCatalog.name, rawfx::kEqualizeCatalog.name,
                                   rawfx::kContrastStretchCatalog.name,
                                   rawfx::kExposureCatalog.name, rawfx::kGainCatalog.name};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// One RGBA source per depth: colour channels inside a band (so that the stretch is no
// identity and convertTo takes no shortcut), alpha random; its pristine copy; the peers'
// reused output and channel planes.
struct ToneImage {
  explicit ToneImage(int32_t bits) : bits(bits) {
    rawhost::Host& host = Env().host();
    source = rawcompanion::NewRawBitmap(host, kSide, kSide,
                                        bits == 8 ? rawcompanion::kRGBA8 : rawcompanion::kRGBA16);
    record = &rawcompanion::RecordOf(host, source);
    bytes = size_t(record->rowBytes) * kSide;
    pristine.resize(bytes);
    std::mt19937 rng(static_cast<uint32_t>(bits));
    const size_t values = size_t{kSide} * kSide * 4;
    for (size_t i = 0; i < values; ++i) {
      const bool alpha = i % 4 == 3;
      if (bits == 8) {
        pristine[i] = static_cast<uint8_t>(alpha ? rng() : 16 + rng() % 220);
      } else {
        const auto v = static_cast<uint16_t>(alpha ? rng() : 4096 + rng() % 56000);
        std::memcpy(&pristine[i * 2], &v, 2);
      }
    }
    std::memcpy(record->pixels, pristine.data(), bytes);
    const int type = bits == 8 ? CV_8UC4 : CV_16UC4;
    in = cv::Mat(kSide, kSide, type, record->pixels, size_t(record->rowBytes));
    out = cv::Mat(kSide, kSide, type);
    for (cv::Mat& plane : planes) plane = cv::Mat(kSide, kSide, bits == 8 ? CV_8UC1 : CV_16UC1);
    for (int c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) maps[c].push_back(static_cast<uint8_t>(rng()));
    }
    lut = cv::Mat(1, 256, CV_8UC4);
    for (int v = 0; v < 256; ++v) {
      lut.at<cv::Vec4b>(0, v) = cv::Vec4b(maps[0][v], maps[1][v], maps[2][v], uint8_t(v));
    }
    wideTable.resize(65536);
    for (auto& e : wideTable) e = static_cast<uint16_t>(rng());
    for (int c = 0; c < 3; ++c) arrays[c] = host.NewUInt8Array(maps[c]);
  }
  void Restore(int threads) { StripedMemcpy(record->pixels, pristine.data(), bytes, threads); }

  int32_t bits;
  REALobject source;
  rawfx::RawBitmapRecord* record;
  size_t bytes;
  std::vector<uint8_t> pristine;
  cv::Mat in, out, lut;
  std::vector<cv::Mat> planes{4};
  std::vector<uint8_t> maps[3];
  std::vector<uint16_t> wideTable;
  REALobject arrays[3];
};

// Kept until the process ends: the host they live in is shut down before static destructors
// run, so they are never released one by one.
ToneImage& ImageOf(int64_t bits) {
  static ToneImage* images[2] = {};
  ToneImage*& image = images[bits == 8 ? 0 : 1];
  if (image == nullptr) image = new ToneImage(static_cast<int32_t>(bits));
  return *image;
}

// Rows split into stripes for the peers that OpenCV does not thread itself.
template <class Stripe>
void InStripes(int threads, Stripe stripe) {
  const int stripes = threads * 4;
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end; ++s) {
      stripe(kSide * s / stripes, kSide * (s + 1) / stripes);
    }
  });
}

void PlainWideTableLoop(ToneImage& image, int threads) {
  const uint16_t* table = image.wideTable.data();
  InStripes(threads, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      const auto* src = image.in.ptr<uint16_t>(y);
      auto* dst = image.out.ptr<uint16_t>(y);
      for (int x = 0; x < kSide * 4; x += 4) {
        dst[x] = table[src[x]];
        dst[x + 1] = table[src[x + 1]];
        dst[x + 2] = table[src[x + 2]];
        dst[x + 3] = src[x + 3];
      }
    }
  });
}

// What an OpenCV user writes for a 16-bit equalisation: per-stripe histograms of the high byte
// of each colour merged, each colour's running share of pixels as a table of 256 16-bit
// values, then every colour value through its channel's table, alpha copied.
void Equalize16Peer(ToneImage& image, int threads) {
  const int stripes = threads * 4;
  std::vector<std::array<std::array<uint32_t, 256>, 3>> partial(stripes);
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end; ++s) {
      auto& counts = partial[s];
      for (auto& channel : counts) channel.fill(0);
      for (int y = kSide * s / stripes; y < kSide * (s + 1) / stripes; ++y) {
        const auto* src = image.in.ptr<uint16_t>(y);
        for (int x = 0; x < kSide * 4; x += 4) {
          ++counts[0][src[x] >> 8];
          ++counts[1][src[x + 1] >> 8];
          ++counts[2][src[x + 2] >> 8];
        }
      }
    }
  });
  uint16_t tables[3][256];
  const float scale = 255.0f / (float(kSide) * float(kSide));
  for (int c = 0; c < 3; ++c) {
    float sum = 0;
    for (int v = 0; v < 256; ++v) {
      uint32_t count = 0;
      for (const auto& counts : partial) count += counts[c][v];
      sum += float(count) * scale;
      tables[c][v] = static_cast<uint16_t>(std::min(255, static_cast<int>(sum + 0.5f)) * 257);
    }
  }
  InStripes(threads, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      const auto* src = image.in.ptr<uint16_t>(y);
      auto* dst = image.out.ptr<uint16_t>(y);
      for (int x = 0; x < kSide * 4; x += 4) {
        dst[x] = tables[0][src[x] >> 8];
        dst[x + 1] = tables[1][src[x + 1] >> 8];
        dst[x + 2] = tables[2][src[x + 2] >> 8];
        dst[x + 3] = src[x + 3];
      }
    }
  });
}

// The peer of one effect, on the pristine image into the reused output.
const char* RunPeer(Tone tone, ToneImage& image, int threads) {
  if (tone == kStretch) {
    const double full = image.bits == 8 ? 255.0 : 65535.0;
    cv::split(image.in, image.planes);
    for (int c = 0; c < 3; ++c) {
      double low = 0, high = 0;
      cv::minMaxLoc(image.planes[c], &low, &high);
      const double scale = high > low ? full / (high - low) : 0.0;
      image.planes[c].convertTo(image.planes[c], -1, scale, -low * scale);
    }
    cv::merge(image.planes, image.out);
    return "split+minMaxLoc+convertTo+merge";
  }
  if (image.bits == 16 && tone == kEqualize) {
    Equalize16Peer(image, threads);
    return "histograms of v>>8 in stripes + tables + table loop";
  }
  if (image.bits == 16) {
    PlainWideTableLoop(image, threads);
    return "plain 65536-entry table loop";
  }
  if (tone == kEqualize) {
    cv::split(image.in, image.planes);
    for (int c = 0; c < 3; ++c) cv::equalizeHist(image.planes[c], image.planes[c]);
    cv::merge(image.planes, image.out);
    return "split+equalizeHist+merge";
  }
  cv::LUT(image.in, image.lut, image.out);
  return "cv::LUT";
}

void Memcpy(ToneImage& image, int threads) {
  const size_t rowBytes = image.in.step;
  InStripes(threads, [&](int firstRow, int endRow) {
    std::memcpy(image.out.ptr(firstRow), image.in.ptr(firstRow), rowBytes * (endRow - firstRow));
  });
}

// The MPImageFilterRaw part whose engine runs the scans timed alone; kept until the host
// shuts down.
rawfx::FilterBase& ScanBase() {
  static REALobject filter = nullptr;
  if (filter == nullptr) {
    filter = Env().host().New("MPImageFilterRaw");
    Env().AtShutdown([] { Env().host().Unlock(filter); });
  }
  return rawcompanion::FilterBaseOf(Env().host(), filter);
}

// The scan of an equalisation (histograms) or of a stretch (ranges), as the effect makes it.
void Scan(Tone tone, const ToneImage& image) {
  const rawfx::ScanChannels channels = rawfx::ColourChannelsOf(*image.record);
  if (tone == kEqualize) {
    rawfx::Histograms histograms;
    rawfx::ScanHistograms(&ScanBase(), *image.record, channels, histograms);
    benchmark::DoNotOptimize(histograms);
  } else {
    rawfx::ChannelRange ranges[3];
    if (image.bits == 8) {
      rawfx::ScanRanges8(&ScanBase(), *image.record, channels, ranges);
    } else {
      rawfx::ScanRanges16(&ScanBase(), *image.record, channels, ranges);
    }
    benchmark::DoNotOptimize(ranges);
  }
}

// The two shares of an ApplyInPlace, made as the effect makes them but timed apart: the
// library's (for equalise and stretch the scan on the engine's threads, then building the
// tables from it; for exposure and gain building the table; map takes the caller's arrays as
// they are) and the companion engine's table run over the image (TableApplyInPlace, the
// stand-in for the companion plugin's own, which rawfx does not ship).
struct SplitJob {
  rawfx::ByteTablesJob bytes{};   // map, equalise: jobKind 5
  rawfx::LookupTablesJob wide{};  // stretch, exposure, gain: jobKind 7
  uint8_t equalizeTables[3][256];
};

bool ByteTables(Tone tone) { return tone == kMap || tone == kEqualize; }

void BuildTables(Tone tone, ToneImage& image, SplitJob& s) {
  const rawfx::RawBitmapRecord& source = *image.record;
  switch (tone) {
    case kMap:
      s.bytes.redTable = image.maps[0].data();
      s.bytes.greenTable = image.maps[1].data();
      s.bytes.blueTable = image.maps[2].data();
      break;
    case kEqualize:
      s.bytes.redTable = s.equalizeTables[0];
      s.bytes.greenTable = s.equalizeTables[1];
      s.bytes.blueTable = s.equalizeTables[2];
      rawfx::BuildEqualizeTables(source, s.bytes, &ScanBase());
      break;
    case kStretch:
      rawfx::BuildStretchTables(source, s.wide, &ScanBase());
      break;
    case kExposure: {
      rawfx::ExposureData data{};
      data.Exposure = 2.0f;
      rawfx::BuildExposureTable(data, source, s.wide);
      break;
    }
    case kGain: {
      rawfx::GainData data{};
      data.Gain = 0.3f;
      data.Bias = 0.65f;
      rawfx::BuildGainTable(data, source, s.wide);
      break;
    }
  }
}

void RunTables(Tone tone, ToneImage& image, SplitJob& s) {
  rawfx::FilterBase& base = ScanBase();
  auto apply = reinterpret_cast<rawfx::TableApplyInPlaceFn>(
      base.engine->LookupOperation(rawfx::kTableApplyInPlace));
  if (ByteTables(tone)) {
    apply(&base, image.source, nullptr, &s.bytes.header, rawfx::engine::kJobKindTables);
  } else {
    apply(&base, image.source, nullptr, &s.wide.header, rawfx::engine::kJobKindWideTables);
  }
}

void FreeTables(Tone tone, SplitJob& s) {
  if (tone == kStretch) rawfx::FreeChannelTables(nullptr, &s.wide.header);
  if (tone == kExposure || tone == kGain) rawfx::FreeSharedTable(nullptr, &s.wide.header);
}

constexpr const char* kApply = rawfx::kApplyDeclaration;
constexpr const char* kApplyInPlace = rawfx::kApplyInPlaceDeclaration;
constexpr const char* kApplyMaps = rawfx::kMapApplyDeclaration;
constexpr const char* kApplyMapsInPlace = rawfx::kMapApplyInPlaceDeclaration;

// Args: tone, bits, threads (0: all), form (0 ApplyInPlace, 1 Apply).
void BM_ToneEffect(benchmark::State& state) {
  std::string error;
  if (!Env().LoadPlugin(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto tone = static_cast<Tone>(state.range(0));
  ToneImage& image = ImageOf(state.range(1));
  const int threads = Threads(state.range(2));
  const bool inPlace = state.range(3) == 0;
  rawhost::Host& host = Env().host();
  REALobject effect = host.New(kClassNames[tone]);
  if (tone == kExposure) host.Set<float>(effect, rawfx::kExposureProperties[0].name, 2.0f);
  if (tone == kGain) {
    host.Set<float>(effect, rawfx::kGainRow.name, 0.3f);
    host.Set<float>(effect, rawfx::kBiasRow.name, 0.65f);
  }
  rawcompanion::SetThreadCount(threads);
  cv::setNumThreads(threads);
  const bool scans = tone == kEqualize || tone == kStretch;
  image.Restore(threads);
  const char* peerLabel = RunPeer(tone, image, threads);  // wakes OpenCV's threads, touches out
  Memcpy(image, threads);

  std::vector<double> times, peer, copy, scan, library, engine;
  for (auto _ : state) {
    image.Restore(threads);
    const Clock::time_point t0 = Clock::now();
    REALobject result = nullptr;
    if (tone == kMap) {
      if (inPlace) {
        host.Call<void>(effect, kApplyMapsInPlace, image.source, image.arrays[0], image.arrays[1],
                        image.arrays[2]);
      } else {
        result = host.Call<REALobject>(effect, kApplyMaps, image.source, image.arrays[0],
                                       image.arrays[1], image.arrays[2]);
      }
    } else if (inPlace) {
      host.Call<void>(effect, kApplyInPlace, image.source);
    } else {
      result = host.Call<REALobject>(effect, kApply, image.source);
    }
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(result);
    host.Unlock(result);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    times.push_back(Milliseconds(t1 - t0));

    image.Restore(threads);
    const Clock::time_point t2 = Clock::now();
    if (!inPlace) {
      // Beside Apply the peer writes into a fresh image too, allocated and first touched here.
      image.out.release();
      image.out.create(kSide, kSide, image.in.type());
    }
    RunPeer(tone, image, threads);
    const Clock::time_point t3 = Clock::now();
    Memcpy(image, threads);
    const Clock::time_point t4 = Clock::now();
    peer.push_back(Milliseconds(t3 - t2));
    copy.push_back(Milliseconds(t4 - t3));
    if (scans) {
      image.Restore(threads);
      const Clock::time_point t5 = Clock::now();
      Scan(tone, image);
      scan.push_back(Milliseconds(Clock::now() - t5));
    }
    if (inPlace) {
      image.Restore(threads);
      SplitJob split;
      const Clock::time_point t6 = Clock::now();
      BuildTables(tone, image, split);
      const Clock::time_point t7 = Clock::now();
      RunTables(tone, image, split);
      const Clock::time_point t8 = Clock::now();
      FreeTables(tone, split);
      library.push_back(Milliseconds(t7 - t6));
      engine.push_back(Milliseconds(t8 - t7));
    }
  }
  if (ScanBase().status != 0) state.SkipWithError("the split run set a status");
  cv::setNumThreads(-1);
  if (host.Get<int32_t>(effect, "Status") != 0) state.SkipWithError("the effect set a status");
  host.Unlock(effect);

  const double median = Median(times), peerMedian = Median(peer), copyMedian = Median(copy);
  state.SetLabel(std::string(kToneNames[tone]) +
                 (inPlace ? " ApplyInPlace, in place" : " Apply, a fresh image each call") +
                 " vs " + peerLabel +
                 (inPlace ? " into the reused output" : " into a fresh image"));
  state.counters["threads"] = threads;
  state.counters["median_ms"] = median;
  state.counters["peer_ms"] = peerMedian;
  state.counters["memcpy_ms"] = copyMedian;
  state.counters["vs_peer"] = peerMedian > 0 ? median / peerMedian : 0.0;
  state.counters["vs_memcpy"] = copyMedian > 0 ? median / copyMedian : 0.0;
  if (scans) state.counters["scan_ms"] = Median(scan);
  if (inPlace) {
    state.counters["library_ms"] = Median(library);
    state.counters["engine_ms"] = Median(engine);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes));
}

void ToneArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tone", "bits", "threads", "form"});
  for (int64_t form : {0, 1}) {
    for (int64_t tone : {kMap, kEqualize, kStretch, kExposure, kGain}) {
      for (int64_t bits : {8, 16}) {
        // The scaling counts for the in-place form only: it is the one the plots draw.
        for (int64_t threads : form == 0 ? PeerThreadCounts() : std::vector<int64_t>{1, 0})
          b->Args({tone, bits, threads, form});
      }
    }
  }
}

BENCHMARK(BM_ToneEffect)
    ->Apply(ToneArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace rawfx_bench
