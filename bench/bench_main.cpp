// rawfx-bench: every operation beside its peer in the same run, on the same image.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_env.h"

namespace rawfx_bench {
namespace {

std::unique_ptr<BenchEnvironment>& Slot() {
  static std::unique_ptr<BenchEnvironment> env;
  return env;
}

}  // namespace

BenchEnvironment::BenchEnvironment() : host_(std::make_unique<rawhost::Host>()) {
  rawcompanion::Register(*host_);
}

void BenchEnvironment::ReleaseKept() {
  std::vector<std::function<void()>> releases;
  releases.swap(releases_);
  for (auto release = releases.rbegin(); release != releases.rend(); ++release) (*release)();
}

BenchEnvironment::~BenchEnvironment() {
  ReleaseKept();
  host_->RunPending();
  host_.reset();
  module_.reset();
}

bool BenchEnvironment::LoadPlugin(std::string* error) {
  if (!tried_) {
    tried_ = true;
    std::vector<std::string> candidates;
    if (const char* given = std::getenv("RAWFX_BENCH_PLUGIN")) candidates.emplace_back(given);
    candidates.push_back(rawhost::ExecutableDirectory() + "/" + RAWFX_BENCH_PLUGIN_FILE);
    candidates.emplace_back(RAWFX_BENCH_PLUGIN_PATH);
    for (const std::string& path : candidates) {
      try {
        auto module = std::make_unique<rawhost::PluginModule>(path);
        module->Start(*host_);
        module_ = std::move(module);
        loadError_.clear();
        break;
      } catch (const rawhost::HostError& e) {
        loadError_ += (loadError_.empty() ? "" : "; ") + std::string(e.what());
      }
    }
  }
  if (error != nullptr) *error = loadError_;
  return module_ != nullptr;
}

BenchEnvironment& Env() {
  auto& env = Slot();
  if (!env) env = std::make_unique<BenchEnvironment>();
  return *env;
}

void ShutdownEnv() {
  // unique_ptr::reset empties the slot before it destroys: a release asking Env() then would
  // make a second host.
  if (Slot()) Slot()->ReleaseKept();
  Slot().reset();
}

}  // namespace rawfx_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rawfx_bench::ShutdownEnv();
  rawcompanion::SetThreadCount(0);  // joins the engine's threads while everything still exists
  return 0;
}
