// A host with the companion registered, and small helpers over its bitmaps. Every test ends
// with the host's books balanced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "companion/companion.h"
#include "host/host.h"

namespace companion_test {

using rawfx::REALobject;

class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rawcompanion::Register(host);
    ASSERT_TRUE(host.RegistrationErrors().empty()) << host.RegistrationErrors().front();
  }
  void TearDown() override {
    host.RunPending();
    EXPECT_EQ(host.LiveObjects(), 0) << "objects left alive";
    EXPECT_EQ(host.LiveReferences(), 0) << "references left held";
    EXPECT_TRUE(host.Balanced());
  }

  rawfx::RawBitmapRecord& Record(REALobject bitmap) { return rawcompanion::RecordOf(host, bitmap); }

  uint8_t* Row(REALobject bitmap, int32_t y) {
    auto& r = Record(bitmap);
    return r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
  }

  // Every byte of every row inside the width random; padding stays as it is.
  void Randomise(REALobject bitmap, std::mt19937& rng) {
    auto& r = Record(bitmap);
    for (int32_t y = 0; y < r.height; ++y) {
      for (int32_t i = 0; i < r.width * r.pixelBytes; ++i) Row(bitmap, y)[i] = uint8_t(rng());
    }
  }

  std::vector<uint8_t> Bytes(REALobject bitmap) {
    auto& r = Record(bitmap);
    return std::vector<uint8_t>(r.pixels, r.pixels + static_cast<size_t>(r.rowBytes) * r.height);
  }

  rawhost::Host host;
};

}  // namespace companion_test
