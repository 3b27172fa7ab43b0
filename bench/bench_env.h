// The benchmarks' shared setting: one host with the companion registered, made on first use
// on the main thread, and the plugin module loaded into it on request for effect benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "host/host.h"
#include "striped_memcpy.h"

namespace rawfx_bench {

class BenchEnvironment {
 public:
  BenchEnvironment();
  ~BenchEnvironment();

  rawhost::Host& host() { return *host_; }

  // Loads and starts the plugin once. Looks for it at $RAWFX_BENCH_PLUGIN, then next to the
  // executable, then where the build put it. False (with the reason in `error`) when none of
  // them loads; effect benchmarks then skip themselves with that message.
  bool LoadPlugin(std::string* error = nullptr);

  // Runs `release` at shutdown, newest first, while the host still exists: for objects a
  // benchmark keeps from one run to the next.
  void AtShutdown(std::function<void()> release) { releases_.push_back(std::move(release)); }
  // Runs them; ShutdownEnv calls it while Env() still answers, as the releases may ask it.
  void ReleaseKept();

 private:
  // Destroyed in reverse: the host before the module whose records it points to.
  std::unique_ptr<rawhost::PluginModule> module_;
  std::unique_ptr<rawhost::Host> host_;
  std::vector<std::function<void()>> releases_;
  std::string loadError_;
  bool tried_ = false;
};

// The environment; created by the first call. ShutdownEnv releases it before main returns,
// while the engine's threads and the host still exist.
BenchEnvironment& Env();
void ShutdownEnv();

// A square RGBA source and a reused destination of the same layout (8 or 16 bits), and the
// engine part whose RunRows the row benchmarks call; made on first use and kept until the
// process ends (the host is shut down before static destructors run). The pixels are the
// benchmark's to fill.
struct EngineImages {
  EngineImages(int32_t bits, int32_t side) {
    rawhost::Host& host = Env().host();
    const int32_t format = bits == 8 ? rawcompanion::kRGBA8 : rawcompanion::kRGBA16;
    base = host.New("MPImageFilterRaw");
    source = rawcompanion::NewRawBitmap(host, side, side, format);
    destination = rawcompanion::NewRawBitmap(host, side, side, format);
    src = &rawcompanion::RecordOf(host, source);
    dst = &rawcompanion::RecordOf(host, destination);
    bytes = size_t(src->rowBytes) * size_t(side);
  }
  rawfx::FilterBase& Base() const { return rawcompanion::FilterBaseOf(Env().host(), base); }

  // Keeps the source's pixels as they are now, for TimeRestored.
  void KeepSource() { pristine.assign(src->pixels, src->pixels + bytes); }

  // Times run() (manual time) after rewriting the source untimed from the kept pixels, in
  // stripes on OpenCV's threads, as the tone rows restore theirs. The engine's threads take the
  // same rows in every run, so a run repeated on an untouched image would find much of it still
  // in their caches, which no effect on a freshly made image gets.
  template <class Run>
  void TimeRestored(benchmark::State& state, int threads, Run&& run) {
    StripedMemcpy(src->pixels, pristine.data(), bytes, threads);
    const auto start = std::chrono::steady_clock::now();
    run();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  rawfx::REALobject base, source, destination;
  rawfx::RawBitmapRecord *src, *dst;
  size_t bytes;
  std::vector<uint8_t> pristine;
};

// The thread counts of the rows that stand beside a peer (0: all threads). One thread and all
// of them by default, so that a plain run stays short; RAWFX_BENCH_SCALING=1 (what
// bench/plot_scaling.sh sets) registers 2, 4 and 8 as well, for the scaling plots.
inline std::vector<int64_t> PeerThreadCounts() {
  const char* scaling = std::getenv("RAWFX_BENCH_SCALING");
  if (scaling != nullptr && *scaling != '\0' && *scaling != '0') return {1, 2, 4, 8, 0};
  return {1, 0};
}

}  // namespace rawfx_bench
