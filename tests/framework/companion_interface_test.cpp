#include "framework/companion_interface.h"

#include <gtest/gtest.h>

#include "companion/companion.h"
#include "host/host.h"
#include "plugin/plugin_main.h"

namespace {

// The library's own objects, linked into this program, with a host that cannot find methods:
// a result bitmap whose constructor can't be run is released, not handed out half-made.
TEST(CompanionInterface, ABitmapWithoutItsConstructorIsReleased) {
  rawhost::Host host;
  rawcompanion::Register(host);
  host.Withhold("REALLoadObjectMethod");
  rawfx::StartPlugin(host.Resolver());
  EXPECT_EQ(rawfx::CreateRawBitmap(4, 4, 4), nullptr);
  EXPECT_TRUE(host.Balanced());
}

}  // namespace
