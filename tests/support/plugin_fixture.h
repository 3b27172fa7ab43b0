// A host with the companion registered and the built plugin module started in it, as an
// application would load them. The module is loaded once per test program; every test gets a
// fresh host and starts the plugin in it again, and must leave the host's books balanced.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "companion/companion.h"
#include "host/host.h"

namespace rawfx_test {

inline std::string PluginPath() { return rawhost::ExecutableDirectory() + "/" + RAWFX_PLUGIN_FILE; }

inline rawhost::PluginModule& PluginModuleOnce() {
  static rawhost::PluginModule module(PluginPath());
  return module;
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rawcompanion::Register(host);
    PluginModuleOnce().Start(host);
  }
  void TearDown() override {
    host.RunPending();
    EXPECT_EQ(host.LiveObjects(), 0) << "objects left alive";
    EXPECT_EQ(host.LiveReferences(), 0) << "references left held";
  }

  rawhost::Host host;
};

}  // namespace rawfx_test
