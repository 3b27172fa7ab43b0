// MapEffectRaw through the host and the companion's engine: the three maps applied new and in
// place, under a mask and to 16-bit sources; the refusals; Apply(source); SetMaps' references.
#include <gtest/gtest.h>

#include <vector>

#include "support/bitmaps.h"
#include "support/plugin_fixture.h"
#include "table_results.h"

namespace {

using lookup_test::TableKind;
using lookup_test::Tables;
using rawfx::REALobject;
using rawfx_test::PluginTest;

// Runs MapEffectRaw's methods on host objects and compares pixels, status and reference counts
// with what the test works out for itself. The fixture keeps each map twice, as a host array for
// the effect and as a table from which the expected pixels are computed. Methods are named by
// their full declaration, as two of them are called Apply. The test holds one reference on each
// object it makes and must give it back.
constexpr const char* kApplyMaps =
    "Apply(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8) as RawBitmap";
constexpr const char* kApplyMapsInPlace =
    "ApplyInPlace(source as RawBitmap,red() as UInt8,green() as UInt8,blue() as UInt8)";
constexpr const char* kApplyWithoutMaps = "Apply(source as RawBitmap) as RawBitmap";
constexpr const char* kSetMaps = "SetMaps(red() as UInt8,green() as UInt8,blue() as UInt8)";

class MapEffectTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The three maps differ, so swapped channels give wrong pixels. For v = 100 they yield 155,
    // 114 and 188, the last because 700 keeps only its low eight bits. The second map stays within
    // 64 to 191.
    for (int v = 0; v < 256; ++v) {
      maps_[0].push_back(static_cast<uint8_t>(255 - v));         // inverted
      maps_[1].push_back(static_cast<uint8_t>(v / 2 + 64));      // compressed
      maps_[2].push_back(static_cast<uint8_t>((v * 7) & 0xFF));  // scrambled
    }
    for (int c = 0; c < 3; ++c) {
      arrays_[c] = host.NewUInt8Array(maps_[c]);
      tables_.channel[c].assign(maps_[c].begin(), maps_[c].end());
    }
    tables_.kind = TableKind::kByteTables;
    effect_ = host.New("MapEffectRaw");
  }
  // The effect goes first, as it may still hold references on the arrays, and the host objects go
  // before the base class tears down.
  void TearDown() override {
    host.Unlock(effect_);
    for (REALobject array : arrays_) host.Unlock(array);
    PluginTest::TearDown();
  }
  int32_t Status() { return host.Get<int32_t>(effect_, "Status"); }

  std::vector<uint8_t> maps_[3];
  REALobject arrays_[3] = {};
  Tables tables_;
  REALobject effect_ = nullptr;
};

// Each format is run with a result bitmap and in place, with fresh pixels each time because the
// seed goes up for each bitmap made.
TEST_F(MapEffectTest, AppliesTheThreeMapsNewAndInPlace) {
  struct Case {
    const char* name;
    int32_t format;
    bool masked;
  };
  const Case kCases[] = {
      {"RGBA8", rawcompanion::kRGBA8, false},   {"BGRA8", rawcompanion::kBGRA8, true},
      {"Gray8", rawcompanion::kGray8, false},   {"GrayAlpha8", rawcompanion::kGrayAlpha8, true},
      {"RGBA16", rawcompanion::kRGBA16, false}, {"RGB16", rawcompanion::kRGB16, true},
      {"Gray16", rawcompanion::kGray16, true},
  };
  uint32_t seed = 10;
  for (const Case& c : kCases) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (c.masked ? " masked" : "") << (inPlace ? " in place" : ""));
      REALobject source = lookup_test::PatternBitmap(host, 29, 17, c.format, ++seed);
      REALobject mask = nullptr;
      if (c.masked) {
        REALobject maskBitmap =
            lookup_test::PatternBitmap(host, 29, 17, rawcompanion::kGray8, ++seed);
        mask = rawcompanion::NewMask(host, maskBitmap);
        // The test drops its own reference on the bitmap here, while the mask is still to be used;
        // from now on the mask has to keep it alive.
        host.Unlock(maskBitmap);
      }
      host.Set<REALobject>(effect_, "Mask", mask);
      // Both copies must be taken before the call, since ApplyInPlace overwrites the source they
      // are made from.
      const std::vector<uint8_t> before = rawfx_test::PixelRows(host, source);
      const std::vector<uint8_t> expected = lookup_test::Expected(host, source, tables_, mask);
      const int32_t refsBefore = host.RefCount(arrays_[0]);
      if (inPlace) {
        host.Call<void>(effect_, kApplyMapsInPlace, source, arrays_[0], arrays_[1], arrays_[2]);
        EXPECT_EQ(rawfx_test::PixelRows(host, source), expected);
      } else {
        REALobject result =
            host.Call<REALobject>(effect_, kApplyMaps, source, arrays_[0], arrays_[1], arrays_[2]);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(rawfx_test::PixelRows(host, result), expected);
        // The form that returns a new bitmap must leave its source as it was.
        EXPECT_EQ(rawfx_test::PixelRows(host, source), before);
        host.Unlock(result);
      }
      EXPECT_EQ(host.RefCount(arrays_[0]), refsBefore) << "no reference kept on a map";
      EXPECT_EQ(Status(), 0);
      // The effect outlives this round, so its Mask property is emptied before the test releases
      // the mask. In an unmasked case the next line passes null to Unlock.
      host.Set<REALobject>(effect_, "Mask", REALobject{nullptr});
      host.Unlock(mask);
      host.Unlock(source);
    }
  }
}

TEST_F(MapEffectTest, RefusesANilSourceAndMissingOrShortMaps) {
  REALobject source = lookup_test::PatternBitmap(host, 4, 4, rawcompanion::kRGBA8, 1);
  // The same 256 values are handed over each time and only the count argument varies, so a refusal
  // can come only from the count. A count of 256 is the smallest that runs, and -256 must not pass
  // for it.
  REALobject count255 = host.NewUInt8Array(maps_[0], 255);
  REALobject count256 = host.NewUInt8Array(maps_[0], 256);
  REALobject negative = host.NewUInt8Array(maps_[0], -256);
  REALobject a = arrays_[0], b = arrays_[1], c = arrays_[2];
  struct Case {
    const char* what;
    REALobject source, red, green, blue;
    bool runs;
  };
  const Case kCases[] = {
      {"nil source", nullptr, a, b, c, false},
      {"nil red", source, nullptr, b, c, false},
      {"nil green", source, a, nullptr, c, false},
      {"nil blue", source, a, b, nullptr, false},
      {"red counts 255", source, count255, b, c, false},
      {"green counts 255", source, a, count255, c, false},
      {"blue counts 255", source, a, b, count255, false},
      {"a negative count", source, a, b, negative, false},
      {"all count 256", source, count256, count256, count256, true},
  };
  // Each case goes through both methods. The status is set to zero before each call, so an error
  // left by the previous call can't pass for this one's.
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    rawcompanion::FilterBaseOf(host, effect_).status = 0;
    REALobject result =
        host.Call<REALobject>(effect_, kApplyMaps, k.source, k.red, k.green, k.blue);
    EXPECT_EQ(result != nullptr, k.runs);
    EXPECT_EQ(Status(), k.runs ? 0 : rawfx::StatusInvalidArgument);
    host.Unlock(result);

    rawcompanion::FilterBaseOf(host, effect_).status = 0;
    // Copied anew for each case, because a run that is accepted changes the source. For the nil
    // source this bitmap isn't an argument at all and simply has to stay the same.
    const std::vector<uint8_t> before = rawfx_test::PixelRows(host, source);
    host.Call<void>(effect_, kApplyMapsInPlace, k.source, k.red, k.green, k.blue);
    EXPECT_EQ(Status(), k.runs ? 0 : rawfx::StatusInvalidArgument);
    if (!k.runs) {
      EXPECT_EQ(rawfx_test::PixelRows(host, source), before);
    }
  }
  host.Unlock(count255);
  host.Unlock(count256);
  host.Unlock(negative);
  host.Unlock(source);
}

TEST_F(MapEffectTest, ApplyWithoutMapsReturnsNilAndWritesNoStatus) {
  REALobject source = lookup_test::PatternBitmap(host, 4, 4, rawcompanion::kRGBA8, 2);
  for (REALobject argument : {source, REALobject{nullptr}}) {
    // A nonzero status is planted so that writing success would show as well as writing an error.
    // The nil source must leave it alone too, unlike the overload with maps, which reports
    // StatusInvalidArgument.
    rawcompanion::FilterBaseOf(host, effect_).status = 9;
    EXPECT_EQ(host.Call<REALobject>(effect_, kApplyWithoutMaps, argument), nullptr);
    EXPECT_EQ(Status(), 9);
  }
  host.Unlock(source);
}

TEST_F(MapEffectTest, SetMapsHoldsOneReferenceOnEachArrayUntilReplacedOrDestroyed) {
  REALobject second[3];
  for (REALobject& array : second) array = host.NewUInt8Array(maps_[1]);
  // A count of 1 is the test's own reference, and 2 means that the effect holds one more.
  auto refs = [&](REALobject const(&arrays)[3]) {
    return std::vector<int32_t>{host.RefCount(arrays[0]), host.RefCount(arrays[1]),
                                host.RefCount(arrays[2])};
  };
  const std::vector<int32_t> one{1, 1, 1}, two{2, 2, 2};

  host.Call<void>(effect_, kSetMaps, arrays_[0], arrays_[1], arrays_[2]);
  EXPECT_EQ(refs(arrays_), two);
  // Passing the arrays already held must not add up: taking new references without releasing the
  // old ones would give 3.
  host.Call<void>(effect_, kSetMaps, arrays_[0], arrays_[1], arrays_[2]);  // the same again
  EXPECT_EQ(refs(arrays_), two);
  host.Call<void>(effect_, kSetMaps, second[0], second[1], second[2]);
  EXPECT_EQ(refs(arrays_), one) << "the first three released once each";
  EXPECT_EQ(refs(second), two);
  // A nil map is accepted and still replaces the old one, so the middle array falls back to the
  // test's single reference.
  host.Call<void>(effect_, kSetMaps, second[0], REALobject{nullptr}, second[2]);
  EXPECT_EQ(host.RefCount(second[1]), 1);

  // The stored maps are not what an operation applies: Apply(source) still gives nil.
  REALobject source = lookup_test::PatternBitmap(host, 2, 2, rawcompanion::kRGBA8, 3);
  EXPECT_EQ(host.Call<REALobject>(effect_, kApplyWithoutMaps, source), nullptr);
  host.Unlock(source);

  // This drops the test's only reference on the effect. A new one is made at once because TearDown
  // unlocks effect_ again.
  host.Unlock(effect_);  // the destructor releases the maps it holds
  effect_ = host.New("MapEffectRaw");
  EXPECT_EQ(refs(second), one);
  for (REALobject array : second) host.Unlock(array);
}

}  // namespace
