// SelectiveColorEffectRaw through the host, as the language uses it: declarations, properties,
// the colour list and its references, the preparation, the four operations against the
// reference workers on the same pixels, the refusals, asynchronous completion, and
// GenerateBackgroundMask.
#include "effects/selective_color/selective_color_effect.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "effects/selective_color/selective_color_job.h"
#include "effects/selective_color/selective_pixels.h"
#include "effects/selective_color/selective_rows.h"
#include "framework/filter_engine.h"
#include "host/host.h"
#include "plugin/host_entries.h"
#include "plugin/plugin_main.h"
#include "support/bitmaps.h"
#include "support/completion_probe.h"
#include "support/counting_engine.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx::REALobject;
using rawfx::SelectiveColorData;
using rawfx_test::Completion;
using rawfx_test::CountingEngine;
using rawfx_test::gCompletion;
using rawfx_test::OnComplete;

// The signatures are written out in full because the Declaration test compares them character for
// character with the registered methods, and host.Call looks methods up by the same text. A
// changed space or parameter name here fails both.
constexpr const char* kApply = "Apply(source as RawBitmap) as RawBitmap";
constexpr const char* kApplyInPlace = "ApplyInPlace(source as RawBitmap)";
constexpr const char* kApplyAsync =
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
constexpr const char* kApplyInPlaceAsync =
    "ApplyInPlaceAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
constexpr const char* kAddColor =
    "AddColor(colorValue as QuillmarColors.RGBColor, tolerance as Single)";
constexpr const char* kAddColorAt =
    "AddColor(colorValue as QuillmarColors.RGBColor, tolerance as Single, x as Int32, y as "
    "Int32, radius as Single)";
constexpr const char* kGenerate = "GenerateBackgroundMask(source as RawBitmap) as RawBitmapMask";

// Fixture that gives the tests two views of one effect: its declared methods and properties
// through the host, and its raw data for checking fields or running the preparation directly.
// Reference builds the expected pixels from the same data the effect would use, so settings must
// be made before it is called.
class SelectiveColorEffect : public rawfx_test::PluginTest {
 protected:
  // The preparation run by the test itself (for the reference) reads colours through this
  // program's own copy of the library, which must reach this host too.
  void SetUp() override {
    PluginTest::SetUp();
    // Repeated before each test, since gtest builds a new fixture for each one and the entries
    // have to resolve against the host of the current test.
    rawfx::HostEntries().SetResolver(host.Resolver());
    rawfx::ClearCompanionClassCache();
  }

  REALobject NewEffect() { return host.New("SelectiveColorEffectRaw"); }
  // The reference points into the instance's own storage, so it must not be used after the effect
  // is released. It reaches fields that have no property, such as colorCount, tolerance and
  // positional.
  SelectiveColorData& Data(REALobject effect) {
    return *static_cast<SelectiveColorData*>(
        host.DataOf(effect, host.FindClass("SelectiveColorEffectRaw")));
  }
  rawfx::FilterBase& Base(REALobject effect) { return rawcompanion::FilterBaseOf(host, effect); }

  // Adds a colour and drops the test's own reference: the effect keeps the colour alive.
  void Add(REALobject effect, REALobject color, float tolerance) {
    host.Call<void>(effect, kAddColor, color, tolerance);
    host.Unlock(color);
  }
  // Takes over the caller's reference as Add does: a colour passed here must not be unlocked or
  // used again by the caller. That lets calls pass a newly made colour directly.
  void AddAt(REALobject effect, REALobject color, float tolerance, int32_t x, int32_t y,
             float radius) {
    host.Call<void>(effect, kAddColorAt, color, tolerance, x, y, radius);
    host.Unlock(color);
  }

  REALobject RandomBitmap(int32_t width, int32_t height, int32_t format, uint32_t seed) {
    REALobject bitmap = rawcompanion::NewRawBitmap(host, width, height, format);
    EXPECT_NE(bitmap, nullptr);
    rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
    // The same size, format and seed give the same pixels, so a failing case can be repeated.
    std::mt19937 rng(seed);
    // Few values, so that the colour tests both match and miss.
    for (int32_t y = 0; y < height; ++y) {
      // The offset is widened before the multiplication, so a large bitmap cannot overflow 32
      // bits. The step is the record's rowBytes, which may exceed the pixel bytes.
      uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
      for (int32_t i = 0; i < width * r.pixelBytes; ++i) {
        // Gives 0, 85, 170 or 255. In 16-bit formats the two bytes of a channel are drawn
        // separately, so a channel takes one of sixteen values.
        row[i] = static_cast<uint8_t>((rng() % 4) * 85);
      }
    }
    return bitmap;
  }

  // The reference workers on the source's own pixels, with the effect's preparation and mask.
  // In place the destination starts as the source (bytes of no channel stay as they were).
  std::vector<uint8_t> Reference(REALobject effect, REALobject source, REALobject mask,
                                 bool inPlace = false) {
    rawfx::RawBitmapRecord& src = rawcompanion::RecordOf(host, source);
    const int32_t rowBytes = src.width * src.pixelBytes;
    // Rows are packed without padding, the same shape Rows returns, so the two vectors can be
    // compared directly.
    std::vector<uint8_t> out(size_t(rowBytes) * src.height);
    if (inPlace) out = Rows(source);
    rawfx::SelectiveColorJob job{};
    rawfx::PrepareSelectiveColorJob(Data(effect), job, src);
    // Starting from a copy of the source's record keeps size, format and depth equal. Pixels and
    // rowBytes must then be replaced, or the workers would write into the source bitmap itself.
    rawfx::RawBitmapRecord dst = src;
    dst.pixels = out.data();
    dst.rowBytes = rowBytes;
    rawcompanion::FillJobHeader(
        job.header, &src, &dst,
        mask != nullptr ? &rawcompanion::MaskReaderOf(host, mask) : nullptr);
    // One range covers rows 0 to height in a single call, so the result does not depend on how an
    // engine would split the rows.
    rawfx::RowRange range{0, src.height, 0, &job.header};
    const bool wide = src.bitsPerChannel == 16;
    // Two choices pick the worker: a mask selects the masked variants, and 16 bits per channel
    // selects the wide ones. Passing kReference keeps the expected pixels independent of the
    // vector code.
    if (mask == nullptr) {
      (wide ? rawfx::SelectiveRows16On : rawfx::SelectiveRows8On)(rawfx::VectorIsa::kReference,
                                                                  &range, rawfx::Stores::kCached);
    } else {
      (wide ? rawfx::SelectiveRowsMasked16On : rawfx::SelectiveRowsMasked8On)(
          rawfx::VectorIsa::kReference, &range, rawfx::Stores::kCached);
    }
    return out;
  }

  std::vector<uint8_t> Rows(REALobject bitmap) { return rawfx_test::PixelRows(host, bitmap); }

  // The values of a mask as the companion reads them.
  std::vector<uint8_t> MaskValues(REALobject mask, int32_t width, int32_t height) {
    // Values are read through the reader's own function table, one row handle per row and then one
    // value per pixel, so the test does not rely on how the mask stores its bytes.
    rawfx::MaskReader& reader = rawcompanion::MaskReaderOf(host, mask);
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < height; ++y) {
      rawfx::MaskRowHandle row = reader.table->MaskRow8(&reader, y);
      for (int32_t x = 0; x < width; ++x)
        values.push_back(reader.table->MaskValue8(&reader, row, x));
    }
    return values;
  }
};

TEST_F(SelectiveColorEffect, Declaration) {
  REALobject effect = NewEffect();
  const rawfx::ClassDeclaration* d = host.DeclarationOf(host.ClassOf(effect));
  ASSERT_NE(d, nullptr);
  // The registered size must match the struct, because the data pointer of an instance is cast to
  // SelectiveColorData.
  EXPECT_EQ(d->dataSize, static_cast<rawfx::Word>(sizeof(SelectiveColorData)));
  ASSERT_EQ(d->propertyCount, 3);
  EXPECT_STREQ(d->properties[1].name, "SepiaValue");
  EXPECT_STREQ(d->properties[1].type, "Single");
  EXPECT_EQ(d->properties[1].getter, rawfx::StandardAccessor());
  EXPECT_EQ(d->properties[1].setter, rawfx::StandardAccessor());
  // The property shares the standard accessor for reading and writing, so the field is identified
  // by this offset alone. A wrong offset would reach a different field.
  EXPECT_EQ(d->properties[1].param,
            static_cast<rawfx::Word>(offsetof(SelectiveColorData, SepiaValue)));
  EXPECT_STREQ(d->properties[2].name, "BackgroundHandling");
  EXPECT_STREQ(d->properties[2].type, "SelectiveColorEffectRaw.BackgroundMethod");
  const char* const methods[] = {kApply,    kApplyInPlace, kApplyAsync, kApplyInPlaceAsync,
                                 kAddColor, kAddColorAt,   kGenerate};
  ASSERT_EQ(d->methodCount, 7);
  // Compared by index, so the order of registration is checked as well as the text.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(d->methods[i].declaration, methods[i]);
  ASSERT_EQ(d->enumCount, 1);
  EXPECT_STREQ(d->enums[0].name, "BackgroundMethod");
  ASSERT_EQ(d->enums[0].entryCount, 2);
  EXPECT_STREQ(d->enums[0].entries[0], "GRAY = 0");
  EXPECT_STREQ(d->enums[0].entries[1], "SEPIA = 1");
  host.Unlock(effect);
}

TEST_F(SelectiveColorEffect, DefaultsAndProperties) {
  REALobject effect = NewEffect();
  EXPECT_EQ(host.Get<float>(effect, "SepiaValue"), 1.0f);
  EXPECT_EQ(host.Get<int32_t>(effect, "BackgroundHandling"), 0);
  EXPECT_EQ(host.Get<REALobject>(effect, "Mask"), nullptr);
  EXPECT_EQ(Data(effect).colorCount, 0);
  host.Set<float>(effect, "SepiaValue", 0.5f);
  EXPECT_EQ(Data(effect).SepiaValue, 0.5f);
  // 7 is not one of the two enum entries, yet it is stored and read back unchanged: the setter
  // does not limit the value. The Preparation test shows what such a value does.
  host.Set<int32_t>(effect, "BackgroundHandling", 7);
  EXPECT_EQ(host.Get<int32_t>(effect, "BackgroundHandling"), 7);
  host.Unlock(effect);
}

// Ten colours are locked and kept; an eleventh and a nil one change nothing; the destructor
// releases every colour (the fixture's books prove it).
TEST_F(SelectiveColorEffect, ColourListAndReferences) {
  REALobject effect = NewEffect();
  std::vector<REALobject> colors;
  // The first two lie outside 0 to 1 and are expected to be limited: -0.5 is stored as 0 and 1.7
  // as 1. The third, 0.25, is stored as given.
  const float tolerances[] = {-0.5f, 1.7f, 0.25f, 0, 1, 0.5f, 0.75f, 0.1f, 0.2f, 0.3f};
  for (int i = 0; i < 10; ++i) {
    colors.push_back(rawcompanion::NewColor8(host, uint8_t(i), 0, 0));
    if (i % 2 == 0) {
      host.Call<void>(effect, kAddColor, colors[i], tolerances[i]);
    } else {
      // Odd entries carry a circle with centre (-i, 2i), so entry 3 has (-3, 6). The negative
      // radius and coordinates check that positions are not limited the way tolerances are.
      host.Call<void>(effect, kAddColorAt, colors[i], tolerances[i], -i, i * 2, -1.5f);
    }
    // One reference is the test's and one is the effect's.
    EXPECT_EQ(host.RefCount(colors[i]), 2);
  }
  host.Call<void>(effect, kAddColor, static_cast<REALobject>(nullptr), 0.5f);
  REALobject eleventh = rawcompanion::NewColor8(host, 1, 2, 3);
  host.Call<void>(effect, kAddColorAt, eleventh, 0.5f, 1, 1, 1.0f);
  host.Call<void>(effect, kAddColor, eleventh, 0.5f);
  // Both overloads were refused by the full list. A count of 2 or more would mean that a refused
  // colour was locked and would leak.
  EXPECT_EQ(host.RefCount(eleventh), 1);
  host.Unlock(eleventh);
  const SelectiveColorData& d = Data(effect);
  EXPECT_EQ(d.colorCount, 10);
  EXPECT_EQ(d.tolerance[0], 0.0f);
  EXPECT_EQ(d.tolerance[1], 1.0f);
  EXPECT_EQ(d.tolerance[2], 0.25f);
  EXPECT_EQ(d.positional[0], 0);
  EXPECT_EQ(d.positional[3], 1);
  EXPECT_EQ(d.centerX[3], -3);
  EXPECT_EQ(d.centerY[3], 6);
  EXPECT_EQ(d.radius[3], -1.5f);  // kept as given
  for (REALobject c : colors) host.Unlock(c);
  // Reading the count is still valid after the test's own references are gone, because the effect
  // holds the last one until it is unlocked below.
  for (REALobject c : colors) EXPECT_EQ(host.RefCount(c), 1);
  host.Unlock(effect);
}

TEST_F(SelectiveColorEffect, Preparation) {
  REALobject effect = NewEffect();
  // Tolerance 1.0 and tolerance 0.0 on the second colour mark the two ends of the range, so both
  // limits of the distance calculation are covered.
  Add(effect, rawcompanion::NewColor8(host, 200, 100, 50, 128), 1.0f);
  AddAt(effect, rawcompanion::NewColor16(host, 65535, 0, 1000, 0), 0.0f, -4, 9, 2.5f);
  // A value outside the enum is expected to behave as sepia in the checks below: anything tested
  // here other than 0 selects the sepia function.
  host.Set<int32_t>(effect, "BackgroundHandling", 7);
  REALobject rgba8 = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kBGRA8);
  REALobject rgba16 = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kBGRA16);
  for (REALobject source : {rgba8, rgba16}) {
    const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, source);
    const bool wide = r.bitsPerChannel == 16;
    SCOPED_TRACE(wide);
    // A zeroed job for each depth, so nothing prepared for the 8-bit source can pass for a result
    // of the 16-bit one.
    rawfx::SelectiveColorJob job{};
    rawfx::PrepareSelectiveColorJob(Data(effect), job, r);
    const rawfx::SelectiveColorPayload& p = job.payload;
    EXPECT_EQ(p.colorCount, 2);
    // In 8 bits, 200 * 128 / 255 is about 100.4 and gives 100. In 16 bits, 200 widens to 51400
    // (200 * 257) before scaling and gives 25800, which keeps precision that 100 * 257 = 25700
    // would lose.
    EXPECT_EQ(p.keyRed[0], wide ? 25800 : 100);  // scaled by alpha 128 (32896)
    EXPECT_EQ(p.keyGreen[0], wide ? 12900 : 50);
    EXPECT_EQ(p.keyRed[1], 0);  // alpha 0
    // The limit is the tolerance times the largest sum of three channel differences: 3 * 255 =
    // 765, or 3 * 65535 = 196605. Tolerance 0 gives a limit of 0, which leaves exact matches.
    EXPECT_EQ(p.distanceLimit[0], wide ? 196605u : 765u);
    EXPECT_EQ(p.distanceLimit[1], 0u);
    EXPECT_EQ(p.positional[0], 0);
    EXPECT_EQ(p.positional[1], 1);
    EXPECT_EQ(p.centerX[1], -4);
    EXPECT_EQ(p.centerY[1], 9);
    EXPECT_EQ(p.radius[1], 2.5f);
    EXPECT_EQ(p.redChannel, 2);  // BGRA: red at byte 2, or at 16-bit value 2
    EXPECT_EQ(p.blueChannel, 0);
    // With SepiaValue at its default of 1.0 the strength is 55 in 8 bits, and 55 * 257 = 14135 in
    // 16 bits.
    EXPECT_EQ(p.sepiaStrength, wide ? 14135 : 55);
    // The pointer for the source's depth is set and the other stays null.
    EXPECT_EQ(p.background8, wide ? nullptr : &rawfx::SepiaPixel8);
    EXPECT_EQ(p.background16, wide ? &rawfx::SepiaPixel16 : nullptr);
  }
  host.Set<int32_t>(effect, "BackgroundHandling", 0);
  rawfx::SelectiveColorJob grey{};
  rawfx::PrepareSelectiveColorJob(Data(effect), grey, rawcompanion::RecordOf(host, rgba8));
  EXPECT_EQ(grey.payload.background8, &rawfx::GreyPixel8);
  // SepiaValue is still 1.0 here; the strength is 0 because the grey background was chosen.
  EXPECT_EQ(grey.payload.sepiaStrength, 0);
  host.Unlock(rgba16);
  host.Unlock(rgba8);
  host.Unlock(effect);
}

// The list is checked before the depth; no refusal calls the engine or leaves an object.
TEST_F(SelectiveColorEffect, RefusalsAndTheirOrder) {
  REALobject effect = NewEffect();
  // Counts the calls that reach the engine, so the test can tell an early refusal from a job that
  // ran and failed.
  CountingEngine::Install(Base(effect));
  REALobject floats = rawcompanion::NewRawBitmap(host, 8, 8, rawcompanion::kRGBA32F);
  REALobject notABitmap = host.NewMemoryBlock(64);
  // Taken before rgba and the colour are made, which is why two objects are added in the later
  // comparison.
  const int64_t objectsBefore = host.LiveObjects();
  // Runs the five operations on one source and expects the same status from each, so the checks
  // cannot drift apart between the synchronous, asynchronous and mask methods.
  auto expectStatus = [&](REALobject source, int32_t status) {
    SCOPED_TRACE(status);
    for (const char* op : {kApplyInPlace, kApplyAsync, kApplyInPlaceAsync, kApply, kGenerate}) {
      SCOPED_TRACE(op);
      // Cleared before each operation, otherwise the status left by the previous one could satisfy
      // the check.
      Base(effect).status = 0;
      // These compare pointers, not text. That works because the loop's values are copies of the
      // same constants; a string with equal text from elsewhere might not match.
      if (op == kApply || op == kGenerate) {
        EXPECT_EQ(host.Call<REALobject>(effect, op, source), nullptr);
      } else if (op == kApplyInPlace) {
        host.Call<void>(effect, op, source);
      } else {
        host.Call<void>(effect, op, source, effect, static_cast<void*>(nullptr));
      }
      EXPECT_EQ(Base(effect).status, status);
    }
  };
  REALobject rgba = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kRGBA8);
  // The float bitmap would also fail the depth check, but with an empty list the expected status
  // is 4, not 6. Once a colour is added the same bitmap gives 6.
  expectStatus(floats, 4);  // no colours yet
  expectStatus(rgba, 4);
  expectStatus(nullptr, 4);
  Add(effect, rawcompanion::NewColor8(host, 1, 2, 3), 0.5f);
  expectStatus(floats, 6);
  expectStatus(nullptr, 4);
  expectStatus(notABitmap, 4);
  EXPECT_EQ(CountingEngine::calls, 0);
  EXPECT_EQ(host.LiveObjects(), objectsBefore + 2);  // the colour and rgba
  // Nothing was queued, so a refused asynchronous call does not deliver a completion later.
  EXPECT_EQ(host.RunPending(), 0u);
  // Success writes no status.
  Base(effect).status = 9;
  // The 9 set above is a marker no operation here is expected to write; finding it afterwards
  // proves that success leaves the field alone instead of clearing it.
  REALobject result = host.Call<REALobject>(effect, kApply, rgba);
  EXPECT_NE(result, nullptr);
  REALobject mask = host.Call<REALobject>(effect, kGenerate, rgba);
  EXPECT_NE(mask, nullptr);
  EXPECT_EQ(Base(effect).status, 9);
  EXPECT_EQ(CountingEngine::calls, 2);
  // The effect gets the companion's engine back before it is released, so its teardown does not go
  // through the counting one.
  Base(effect).engine = &rawcompanion::Engine();
  host.Unlock(mask);
  host.Unlock(result);
  host.Unlock(rgba);
  host.Unlock(notABitmap);
  host.Unlock(floats);
  host.Unlock(effect);
}

// Apply and ApplyInPlace equal the reference workers on the same pixels, for several layouts,
// both depths, grey and sepia, with and without a mask, in the engine's row split.
TEST_F(SelectiveColorEffect, OperationsMatchTheReference) {
  const int32_t formats[] = {rawcompanion::kRGBA8,       rawcompanion::kBGR8,
                             rawcompanion::kGray8,       rawcompanion::kARGB16,
                             rawcompanion::kRGB16,       rawcompanion::kRGBX8,
                             rawcompanion::kGrayAlpha16, rawcompanion::kAlphaGray8};
  REALobject effect = NewEffect();
  // The key uses values that RandomBitmap produces, so exact hits occur in 8-bit layouts. The next
  // colour does too: 255 scaled by alpha 170 becomes 170 in each channel.
  Add(effect, rawcompanion::NewColor8(host, 85, 170, 0), 0.2f);
  Add(effect, rawcompanion::NewColor8(host, 255, 255, 255, 170), 0.05f);
  // The circle lies inside the 61 by 23 bitmap, so a row can hold pixels on both sides of its
  // edge.
  AddAt(effect, rawcompanion::NewColor8(host, 0, 0, 85), 0.3f, 20, 10, 9.5f);
  uint32_t seed = 1;
  for (int32_t format : formats) {
    // A width of 61 is no multiple of a power of two above 1, so rows end with pixels left over
    // after whole vectors. The seed advances per bitmap, so source and mask differ.
    REALobject source = RandomBitmap(61, 23, format, seed++);
    REALobject maskBitmap = RandomBitmap(61, 23, rawcompanion::kGray8, seed++);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap);
    for (int32_t background : {0, 1}) {
      for (bool masked : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "format " << format << " background " << background
                                          << " masked " << masked);
        host.Set<int32_t>(effect, "BackgroundHandling", background);
        host.Set<REALobject>(effect, "Mask", masked ? mask : nullptr);
        // Reads the effect's current data, so it must follow the two property changes above.
        const std::vector<uint8_t> expected = Reference(effect, source, masked ? mask : nullptr);
        const std::vector<uint8_t> expectedInPlace =
            Reference(effect, source, masked ? mask : nullptr, true);
        REALobject result = host.Call<REALobject>(effect, kApply, source);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Rows(result), expected);
        host.Call<void>(effect, kApplyInPlace, result);  // a second run on the result
        REALobject copy = RandomBitmap(61, 23, format, 0);
        // The random pixels are overwritten: RandomBitmap serves just to make a bitmap of equal
        // layout. Equal width and format give equal rowBytes, so whole rows can be copied at once.
        // The source itself must stay unchanged for the next combinations.
        std::memcpy(rawcompanion::RecordOf(host, copy).pixels,
                    rawcompanion::RecordOf(host, source).pixels,
                    size_t(rawcompanion::RecordOf(host, source).rowBytes) * 23);
        host.Call<void>(effect, kApplyInPlace, copy);
        EXPECT_EQ(Rows(copy), expectedInPlace);
        host.Unlock(copy);
        host.Unlock(result);
      }
    }
    // Clearing the property makes the effect give up its reference before the test releases its
    // own.
    host.Set<REALobject>(effect, "Mask", nullptr);
    host.Unlock(mask);
    host.Unlock(maskBitmap);
    host.Unlock(source);
  }
  host.Unlock(effect);
}

// Both asynchronous forms complete on the host's thread with the reference result; colours
// and settings changed after the call do not reach the run.
TEST_F(SelectiveColorEffect, AsyncCompletesWithTheSnapshot) {
  for (const char* op : {kApplyAsync, kApplyInPlaceAsync}) {
    for (int32_t format : {rawcompanion::kRGBA8, rawcompanion::kRGBA16}) {
      SCOPED_TRACE(::testing::Message() << op << " " << format);
      REALobject effect = NewEffect();
      Add(effect, rawcompanion::NewColor8(host, 85, 85, 85), 0.2f);
      host.Set<int32_t>(effect, "BackgroundHandling", 1);
      REALobject source = RandomBitmap(301, 57, format, 17);
      REALobject maskBitmap = RandomBitmap(301, 57, rawcompanion::kGray8, 18);
      REALobject mask = rawcompanion::NewMask(host, maskBitmap);
      host.Set<REALobject>(effect, "Mask", mask);
      // Computed before the call starts and before the settings are changed, so it describes the
      // state the run is meant to keep.
      const std::vector<uint8_t> expected =
          Reference(effect, source, mask, op == kApplyInPlaceAsync);
      REALobject target = host.NewMemoryBlock(1);
      Completion completion;
      // The callback reaches this local object through a global pointer, so the pointer must be
      // set before the call and cleared before the object goes out of scope.
      gCompletion = &completion;
      host.Call<void>(effect, op, source, target, reinterpret_cast<void*>(&OnComplete));
      // Black with tolerance 1 and no circle matches any pixel, so if this colour reached the run,
      // nothing would be treated as background and the comparison would fail clearly.
      Add(effect, rawcompanion::NewColor8(host, 0, 0, 0), 1.0f);
      host.Set<int32_t>(effect, "BackgroundHandling", 0);
      host.Set<REALobject>(effect, "Mask", nullptr);
      ASSERT_TRUE(host.RunUntil([&] { return completion.calls > 0; }));
      EXPECT_EQ(completion.calls, 1);
      EXPECT_TRUE(completion.onMainThread);
      EXPECT_EQ(completion.outcome, rawfx::kCompleted);
      ASSERT_NE(completion.result, nullptr);
      // In place, the completion hands back the source object itself; the other form hands back a
      // new bitmap.
      EXPECT_EQ(completion.result == source, op == kApplyInPlaceAsync);
      EXPECT_EQ(Rows(completion.result), expected);
      // Delivers whatever is still queued while gCompletion is valid.
      host.RunPending();
      gCompletion = nullptr;
      // Needed in place too, where this is the source: the reference that came with the completion
      // is separate from the one released further down.
      host.Unlock(completion.result);
      host.Unlock(target);
      host.Unlock(mask);
      host.Unlock(maskBitmap);
      host.Unlock(source);
      host.Unlock(effect);
    }
  }
}

TEST_F(SelectiveColorEffect, BackgroundMask) {
  for (int32_t format : {rawcompanion::kRGBA8, rawcompanion::kBGRA16}) {
    SCOPED_TRACE(format);
    REALobject effect = NewEffect();
    REALobject source = RandomBitmap(19, 13, format, 3);
    // Tolerance 1 without a circle: every pixel.
    REALobject everything = NewEffect();
    // Tolerance 1 gives the largest possible limit, 3 * 255 in 8 bits, which no pixel's distance
    // can exceed.
    Add(everything, rawcompanion::NewColor8(host, 0, 0, 0), 1.0f);
    REALobject all = host.Call<REALobject>(everything, kGenerate, source);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(MaskValues(all, 19, 13), std::vector<uint8_t>(19 * 13, 255));
    host.Unlock(all);
    host.Unlock(everything);
    // A circle of radius 4 around (9, 6): the disc only, merged with the instance's mask.
    AddAt(effect, rawcompanion::NewColor8(host, 0, 0, 0), 1.0f, 9, 6, 4.0f);
    REALobject ownBitmap = rawcompanion::NewRawBitmap(host, 19, 13, rawcompanion::kGray8);
    rawfx::RawBitmapRecord& own = rawcompanion::RecordOf(host, ownBitmap);
    for (int32_t y = 0; y < 13; ++y)
      for (int32_t x = 0; x < 19; ++x) own.pixels[y * own.rowBytes + x] = x == 0 ? 255 : 100;
    REALobject ownMask = rawcompanion::NewMask(host, ownBitmap);
    for (bool merged : {false, true}) {
      SCOPED_TRACE(merged);
      host.Set<REALobject>(effect, "Mask", merged ? ownMask : nullptr);
      REALobject mask = host.Call<REALobject>(effect, kGenerate, source);
      ASSERT_NE(mask, nullptr);
      // The caller receives the sole reference, so one Unlock frees the mask.
      EXPECT_EQ(host.RefCount(mask), 1);
      std::vector<uint8_t> expected;
      for (int32_t y = 0; y < 13; ++y) {
        for (int32_t x = 0; x < 19; ++x) {
          // The edge belongs to the disc: (13, 6) has squared distance 16 and is inside, while
          // (12, 9) has 9 + 9 = 18 and is outside.
          const bool inside = (x - 9) * (x - 9) + (y - 6) * (y - 6) <= 16;
          // Inside the disc the result is 255 whatever the instance's mask holds. Outside it is 0
          // without a mask, and otherwise the mask's own value, such as 100 at (1, 0).
          expected.push_back(inside ? 255 : !merged ? 0 : x == 0 ? 255 : 100);
        }
      }
      EXPECT_EQ(MaskValues(mask, 19, 13), expected);
      host.Unlock(mask);
    }
    host.Set<REALobject>(effect, "Mask", nullptr);
    host.Unlock(ownMask);
    host.Unlock(ownBitmap);
    host.Unlock(source);
    host.Unlock(effect);
  }
}

// The mask is one byte per pixel, rows of `width` bytes, whatever the source's depth; the
// header is the method's own, run through RunRows.
TEST_F(SelectiveColorEffect, BackgroundMaskOfASixteenBitSource) {
  REALobject effect = NewEffect();
  // Tolerance 0 accepts exact black and nothing near it.
  Add(effect, rawcompanion::NewColor16(host, 0, 0, 0), 0.0f);
  CountingEngine::Install(Base(effect));
  // Six bytes of padding make the source's row 302 bytes long, so a mask that took its row length
  // from the source would show up in the checks below.
  REALobject source = rawcompanion::NewRawBitmap(host, 37, 5, rawcompanion::kRGBA16, 37 * 8 + 6);
  rawfx::RawBitmapRecord& src = rawcompanion::RecordOf(host, source);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 37; ++x) {
      // Pixels on the diagonal are opaque black and match; the others have red 9000, far over the
      // limit of 0.
      const uint16_t v[] = {uint16_t(x == y ? 0 : 9000), 0, 0, 65535};
      std::memcpy(src.pixels + y * src.rowBytes + x * 8, v, 8);
    }
  }
  REALobject mask = host.Call<REALobject>(effect, kGenerate, source);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(CountingEngine::calls, 1);
  EXPECT_EQ(CountingEngine::lastRunMode, 3);
  const rawfx::FilterJob& h = CountingEngine::lastRowsJob;
  const rawfx::RawBitmapRecord& d = CountingEngine::lastRowsDestination;
  EXPECT_EQ(h.width, 37);
  EXPECT_EQ(h.height, 5);
  EXPECT_EQ(h.srcRowBytes, 37 * 8 + 6);
  EXPECT_EQ(h.srcPixelBytes, 8);
  EXPECT_EQ(h.dstPixelBytes, 1);
  // The destination row follows the mask's one byte per pixel, not the source's 8, and carries
  // none of its padding.
  EXPECT_EQ(h.dstRowBytes, 37);
  EXPECT_EQ(h.maskReader, nullptr);
  EXPECT_EQ(d.width, 37);
  EXPECT_EQ(d.height, 5);
  EXPECT_EQ(d.rowBytes, 37);
  EXPECT_EQ(d.format, 0);
  EXPECT_EQ(d.bitsPerChannel, 8);
  std::vector<uint8_t> expected;
  // Five rows give five matches, at (0, 0) to (4, 4); the remaining 180 values are 0.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 37; ++x) expected.push_back(x == y ? 255 : 0);
  EXPECT_EQ(MaskValues(mask, 37, 5), expected);
  Base(effect).engine = &rawcompanion::Engine();
  host.Unlock(mask);
  host.Unlock(source);
  host.Unlock(effect);
}

// When the companion makes no mask bitmap for the source, no job runs and nothing stays.
TEST_F(SelectiveColorEffect, BackgroundMaskWithoutAMaskBitmap) {
  REALobject effect = NewEffect();
  Add(effect, rawcompanion::NewColor8(host, 0, 0, 0), 1.0f);
  CountingEngine::Install(Base(effect));
  REALobject source = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kRGBA8);
  rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, source);
  // Counted after the source exists, so the later comparison is exact: a half-made mask left
  // behind would raise it.
  const int64_t objectsBefore = host.LiveObjects();
  // Just the record is changed; the pixel memory still belongs to a 4 by 4 bitmap. The method
  // therefore has to give up before any worker reads a row.
  r.width = rawcompanion::kMaxBitmapSide + 1;  // beyond what a bitmap may be
  EXPECT_EQ(host.Call<REALobject>(effect, kGenerate, source), nullptr);
  // Put back before the bitmap is used or released again, so the record matches its memory.
  r.width = 4;
  EXPECT_EQ(Base(effect).status, rawfx::StatusNoMaskBitmap);
  EXPECT_EQ(CountingEngine::calls, 0);
  EXPECT_EQ(host.LiveObjects(), objectsBefore);
  Base(effect).engine = &rawcompanion::Engine();
  host.Unlock(source);
  host.Unlock(effect);
}

}  // namespace
