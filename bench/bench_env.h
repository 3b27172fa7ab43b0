// The benchmarks' shared setting: one host with the companion registered, made on first use
// on the main thread, and the plugin module loaded into it on request for effect benchmarks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "host/host.h"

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

}  // namespace rawfx_bench
