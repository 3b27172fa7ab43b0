/*
 * Checks that a colour carries each channel at 8 and 16 bits at once, whichever depth it was made
 * from, and that a fresh one is opaque black. The records are references reached through the
 * host's objects, so each object is unlocked only after its last check.
 */
#include "companion_fixture.h"

namespace companion_test {
namespace {

using ColorTest = CompanionTest;

TEST_F(ColorTest, BothDepthsAreKeptConsistent) {
  REALobject c8 = rawcompanion::NewColor8(host, 0, 18, 255, 128);
  const rawfx::ColorRecord& a = rawcompanion::ColorOf(host, c8);
  EXPECT_EQ(a.red8, 0);
  EXPECT_EQ(a.green8, 18);
  EXPECT_EQ(a.blue8, 255);
  EXPECT_EQ(a.alpha8, 128);
  EXPECT_EQ(a.red16, 0);
  // Widening multiplies by 257, which repeats the byte: 18 (0x12) becomes 4626 (0x1212), and 255
  // reaches exactly 65535.
  EXPECT_EQ(a.green16, 18 * 257);
  EXPECT_EQ(a.blue16, 65535);
  EXPECT_EQ(a.alpha16, 128 * 257);
  EXPECT_EQ(host.Get<int32_t>(c8, "Green"), 18);

  // 16 to 8 truncates: 0x12FF is 0x12, not the rounded 0x13.
  REALobject c16 = rawcompanion::NewColor16(host, 0x12FF, 0x00FF, 0xFFFF, 0x8000);
  const rawfx::ColorRecord& b = rawcompanion::ColorOf(host, c16);
  EXPECT_EQ(b.red8, 0x12);
  EXPECT_EQ(b.green8, 0x00);
  EXPECT_EQ(b.blue8, 0xFF);
  EXPECT_EQ(b.alpha8, 0x80);
  EXPECT_EQ(b.red16, 0x12FF);
  EXPECT_EQ(b.alpha16, 0x8000);
  host.Unlock(c8);
  host.Unlock(c16);
}

TEST_F(ColorTest, FreshColourIsOpaqueBlack) {
  REALobject color = host.New("QuillmarColors.RGBColor");
  const rawfx::ColorRecord& c = rawcompanion::ColorOf(host, color);
  EXPECT_EQ(c.red8 | c.green8 | c.blue8, 0);
  EXPECT_EQ(c.red16 | c.green16 | c.blue16, 0);
  EXPECT_EQ(c.alpha8, 255);
  EXPECT_EQ(c.alpha16, 65535);
  host.Unlock(color);
}

}  // namespace
}  // namespace companion_test
