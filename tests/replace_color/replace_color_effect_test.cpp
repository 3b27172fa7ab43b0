// ReplaceColorEffectRaw through the host, as the language uses it: its declarations and
// parameters, the four operations against the reference workers on the same pixels, the
// refusals in their order with no engine call, and the asynchronous completions.
#include "effects/replace_color/replace_color_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "companion/companion.h"
#include "effects/replace_color/replace_color_job.h"
#include "effects/replace_color/replace_color_rows.h"
#include "framework/filter_engine.h"
#include "host/host.h"
#include "support/bitmaps.h"
#include "support/completion_probe.h"
#include "support/counting_engine.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx::REALobject;
using rawfx::ReplaceColorData;
using rawfx_test::Completion;
using rawfx_test::CountingEngine;
using rawfx_test::gCompletion;
using rawfx_test::OnComplete;

// The tests pass these texts to host.Call to pick the method, and the Declaration test compares
// them with the registered ones character by character. A change in spacing or in a parameter name
// on either side has to be made on both.
constexpr const char* kApply = "Apply(source as RawBitmap) as RawBitmap";
constexpr const char* kApplyInPlace = "ApplyInPlace(source as RawBitmap)";
constexpr const char* kApplyAsync =
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
constexpr const char* kApplyInPlaceAsync =
    "ApplyInPlaceAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
constexpr const char* kSetColors =
    "SetColors(sourceColor as QuillmarColors.RGBColor, fillColor as QuillmarColors.RGBColor, "
    "replaceAlpha as Boolean)";
constexpr const char* kSetTolerance = "SetTolerance(value as Double, valueIsPercent as Boolean)";

// Each test builds its own effect through the host and owns what it creates. The helpers reach
// behind the language's view into the instance data and the base record, and they compute the
// expected pixels with the reference workers instead of the operations under test.
class ReplaceColorEffect : public rawfx_test::PluginTest {
 protected:
  REALobject NewEffect() { return host.New("ReplaceColorEffectRaw"); }

  // The instance's own data, where the host's registration put it.
  ReplaceColorData& DataOf(REALobject effect) {
    // The data starts classDataOffset bytes into the object, an offset read from the declaration
    // of the object's own class. The result is a reference into the live instance, so it shows
    // later calls and setters at once and must not be used after the effect is released.
    const rawfx::ClassDeclaration* d = host.DeclarationOf(host.ClassOf(effect));
    return *reinterpret_cast<ReplaceColorData*>(reinterpret_cast<uint8_t*>(effect) +
                                                d->classDataOffset);
  }
  rawfx::FilterBase& Base(REALobject effect) { return rawcompanion::FilterBaseOf(host, effect); }

  // The same seed and size give the same pixels. Each byte is drawn on its own from 0, 60, 120 and
  // 180, so a 16-bit value is a pair of such bytes and an alpha byte is as random as a colour.
  REALobject RandomBitmap(int32_t width, int32_t height, int32_t format, uint32_t seed) {
    REALobject bitmap = rawcompanion::NewRawBitmap(host, width, height, format);
    EXPECT_NE(bitmap, nullptr);
    rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < height; ++y) {
      // Rows are rowBytes apart but only width * pixelBytes bytes are filled, so any padding stays
      // as the bitmap was created. The offset is computed in pointer width to keep a large image
      // from overflowing 32 bits.
      uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
      // Few distinct values, so that a fair share of the pixels matches.
      for (int32_t i = 0; i < width * r.pixelBytes; ++i)
        row[i] = static_cast<uint8_t>(rng() % 4 * 60);
    }
    return bitmap;
  }

  std::vector<uint8_t> Rows(REALobject bitmap) { return rawfx_test::PixelRows(host, bitmap); }

  // The reference workers on the source's pixels with the instance's parameters as they are
  // now, into packed rows.
  std::vector<uint8_t> Reference(REALobject effect, REALobject source, REALobject mask) {
    rawfx::RawBitmapRecord& src = rawcompanion::RecordOf(host, source);
    // The output rows carry no padding, whatever the source's rowBytes is, so that the result can
    // be compared directly with what Rows returns.
    const int32_t rowBytes = src.width * src.pixelBytes;
    std::vector<uint8_t> out(size_t(rowBytes) * src.height);
    rawfx::ReplaceColorJob job{};
    // The payload is taken from the instance at this moment. A test must therefore set its
    // parameters before calling Reference, and call it before changing them again.
    EXPECT_EQ(rawfx::PrepareReplaceColor(DataOf(effect), src, job.payload), 0);
    job.header.width = src.width;
    job.header.height = src.height;
    job.header.srcPixels = src.pixels;
    job.header.dstPixels = out.data();
    job.header.srcRowBytes = src.rowBytes;
    job.header.dstRowBytes = rowBytes;
    job.header.srcPixelBytes = job.header.dstPixelBytes = src.pixelBytes;
    // Both bitmap fields name the source record, as the output is a bare vector without a record
    // of its own. The pixels still go to out, through dstPixels and dstRowBytes, and the source
    // stays as it was.
    job.header.srcBitmap = job.header.dstBitmap = &src;
    job.header.maskReader = mask != nullptr ? &rawcompanion::MaskReaderOf(host, mask) : nullptr;
    // One range covers all rows from 0 to height on the calling thread, so the expected bytes do
    // not depend on how an engine splits the image.
    rawfx::RowRange range{0, src.height, 0, &job.header};
    const bool bytes = src.bitsPerChannel == 8;
    // The depth picks the 8-bit or 16-bit worker and the mask picks the masked pair; kReference is
    // passed in all four calls, whatever the processor supports.
    if (mask == nullptr) {
      bytes ? rawfx::ReplaceColorRows8On(rawfx::VectorIsa::kReference, &range)
            : rawfx::ReplaceColorRows16On(rawfx::VectorIsa::kReference, &range);
    } else {
      bytes ? rawfx::ReplaceColorRowsMasked8On(rawfx::VectorIsa::kReference, &range)
            : rawfx::ReplaceColorRowsMasked16On(rawfx::VectorIsa::kReference, &range);
    }
    return out;
  }

  // The fill colour has alpha 17, a value that RandomBitmap never writes into a byte, while the
  // source colour has 255. In 8-bit images an alpha taken from the fill colour can thus be told
  // from one that was kept.
  void SetColors8(REALobject effect, uint8_t r, uint8_t g, uint8_t b, uint8_t fr, uint8_t fg,
                  uint8_t fb, bool replaceAlpha) {
    REALobject source = rawcompanion::NewColor8(host, r, g, b, 255);
    REALobject fill = rawcompanion::NewColor8(host, fr, fg, fb, 17);
    host.Call<void>(effect, kSetColors, source, fill, replaceAlpha);
    // Both colours can be released right after the call because SetColors copies them, which
    // ParameterMethods checks by the reference count.
    host.Unlock(fill);
    host.Unlock(source);
  }
};

TEST_F(ReplaceColorEffect, Declaration) {
  REALobject effect = NewEffect();
  ASSERT_NE(effect, nullptr);
  const rawfx::ClassDeclaration* d = host.DeclarationOf(host.ClassOf(effect));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->superName, "MPImageFilterRaw");
  EXPECT_EQ(d->dataSize, static_cast<rawfx::Word>(sizeof(ReplaceColorData)));
  // The counts are asserted, not just expected: the loops below index the declaration's arrays by
  // fixed numbers, and a shorter array would be read past its end.
  ASSERT_EQ(d->propertyCount, 4);
  const char* const names[] = {"Mask", "OuterFill", "Shading", "ColorDifferenceMethod"};
  const char* const types[] = {"RawBitmapMask", "Boolean", "Boolean",
                               "ReplaceColorEffectRaw.ColorDifferenceMethods"};
  // For the two standard accessors param is the byte offset of the field within the instance data.
  // Mask and ColorDifferenceMethod have accessors of their own and carry 0.
  const rawfx::Word params[] = {0, offsetof(ReplaceColorData, OuterFill),
                                offsetof(ReplaceColorData, Shading), 0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(d->properties[i].name, names[i]);
    EXPECT_STREQ(d->properties[i].type, types[i]);
    EXPECT_EQ(d->properties[i].flags, 4);
    EXPECT_EQ(d->properties[i].param, params[i]);
    const bool standard = i == 1 || i == 2;
    EXPECT_EQ(d->properties[i].getter == rawfx::StandardAccessor(), standard);
    EXPECT_EQ(d->properties[i].setter == rawfx::StandardAccessor(), standard);
  }
  // The 32-bit offsets are pinned as plain numbers too. The offsetof values above would move along
  // with a changed struct and hide the change.
  if (RAWFX_32BIT) {
    EXPECT_EQ(d->properties[1].param, 17);
    EXPECT_EQ(d->properties[2].param, 18);
  }
  ASSERT_EQ(d->methodCount, 6);
  const char* const methods[] = {kApply,        kApplyInPlace, kSetColors,
                                 kSetTolerance, kApplyAsync,   kApplyInPlaceAsync};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(d->methods[i].declaration, methods[i]);
  ASSERT_EQ(d->enumCount, 1);
  EXPECT_STREQ(d->enums[0].name, "ColorDifferenceMethods");
  ASSERT_EQ(d->enums[0].entryCount, 2);
  EXPECT_STREQ(d->enums[0].entries[0], "EUCLIDEAN = 0");
  EXPECT_STREQ(d->enums[0].entries[1], "EUCLIDEAN_WEIGHTED = 1");
  host.Unlock(effect);
}

// The constructor's defaults, the colours copied from a fresh companion colour (whose object
// is released again), and the thresholds they give.
TEST_F(ReplaceColorEffect, FreshInstance) {
  // The count may grow by one only, the effect itself; a colour object left over from the
  // constructor would make it two.
  const int64_t before = host.LiveObjects();
  REALobject effect = NewEffect();
  EXPECT_EQ(host.LiveObjects(), before + 1) << "the constructor's colour is released";
  const ReplaceColorData& data = DataOf(effect);
  EXPECT_EQ(data.reserved0, 0);
  EXPECT_EQ(data.toleranceValue, 10.0);
  EXPECT_EQ(data.toleranceIsPercent, 1);
  EXPECT_EQ(data.replaceAlpha, 0);
  // Opaque black in both depths: four 8-bit values, then the same four as 16-bit values, with
  // alpha 255 and 65535.
  const rawfx::ColorRecord fresh{0, 0, 0, 255, 0, 0, 0, 65535};
  EXPECT_EQ(std::memcmp(&data.sourceColor, &fresh, sizeof fresh), 0);
  EXPECT_EQ(std::memcmp(&data.fillColor, &fresh, sizeof fresh), 0);
  EXPECT_FALSE(host.Get<bool>(effect, "OuterFill"));
  EXPECT_FALSE(host.Get<bool>(effect, "Shading"));
  EXPECT_EQ(host.Get<int32_t>(effect, "ColorDifferenceMethod"), 0);
  EXPECT_EQ(host.Get<REALobject>(effect, "Mask"), nullptr);

  struct Case {
    int32_t method, format;
    uint32_t threshold;
  };
  // The default tolerance of 10 percent gives a different threshold for each method and depth. For
  // method 0 the numbers equal a tenth of the colour cube's diagonal, rounded: sqrt(3) * 255 is
  // 441.67, which gives 44, and sqrt(3) * 65535 is 113509.95, which gives 11351.
  const Case cases[] = {{0, rawcompanion::kRGBA8, 44},
                        {1, rawcompanion::kRGBA8, 76},
                        {0, rawcompanion::kRGBA16, 11351},
                        {1, rawcompanion::kRGBA16, 19660}};
  for (const Case& c : cases) {
    // The method has to be set before the preparation, which reads it from the instance data.
    host.Set<int32_t>(effect, "ColorDifferenceMethod", c.method);
    REALobject bitmap = rawcompanion::NewRawBitmap(host, 2, 2, c.format);
    rawfx::ReplaceColorPayload payload{};
    EXPECT_EQ(
        rawfx::PrepareReplaceColor(DataOf(effect), rawcompanion::RecordOf(host, bitmap), payload),
        0);
    EXPECT_EQ(payload.threshold, c.threshold) << c.method << " " << c.format;
    host.Unlock(bitmap);
  }
  host.Unlock(effect);
}

TEST_F(ReplaceColorEffect, ParameterMethods) {
  REALobject effect = NewEffect();
  ReplaceColorData& data = DataOf(effect);
  // One colour is made from 8-bit and the other from 16-bit values, so the copy is checked for
  // records from both constructors.
  REALobject red = rawcompanion::NewColor8(host, 255, 0, 0, 128);
  REALobject blue = rawcompanion::NewColor16(host, 0, 0, 65535, 1);
  host.Call<void>(effect, kSetColors, red, blue, true);
  // Twelve bytes are the whole colour record, four 8-bit and four 16-bit values, so alpha and both
  // depths must have been copied.
  EXPECT_EQ(std::memcmp(&data.sourceColor, &rawcompanion::ColorOf(host, red), 12), 0);
  EXPECT_EQ(std::memcmp(&data.fillColor, &rawcompanion::ColorOf(host, blue), 12), 0);
  EXPECT_EQ(data.replaceAlpha, 1);
  EXPECT_EQ(host.RefCount(red), 1) << "colours are copied, not kept";
  // A nil source colour changes only the fill colour and the flag.
  host.Call<void>(effect, kSetColors, static_cast<REALobject>(nullptr), red, false);
  EXPECT_EQ(std::memcmp(&data.sourceColor, &rawcompanion::ColorOf(host, red), 12), 0);
  EXPECT_EQ(std::memcmp(&data.fillColor, &rawcompanion::ColorOf(host, red), 12), 0);
  EXPECT_EQ(data.replaceAlpha, 0);
  // The mirrored case: a nil fill colour leaves the red one from the call before, while the source
  // colour turns blue and the flag is still taken.
  host.Call<void>(effect, kSetColors, blue, static_cast<REALobject>(nullptr), true);
  EXPECT_EQ(std::memcmp(&data.sourceColor, &rawcompanion::ColorOf(host, blue), 12), 0);
  EXPECT_EQ(std::memcmp(&data.fillColor, &rawcompanion::ColorOf(host, red), 12), 0);
  EXPECT_EQ(data.replaceAlpha, 1);

  // The Double travels as the host passes it; stored unchecked.
  for (double value : {12.5, -3.0, 1e9}) {
    // A negative tolerance is accepted here and is refused only when an operation runs, as the
    // refusal cases of the next test show with -1.
    for (bool percent : {false, true}) {
      host.Call<void>(effect, kSetTolerance, value, percent);
      EXPECT_EQ(data.toleranceValue, value);
      EXPECT_EQ(data.toleranceIsPercent, percent ? 1 : 0);
    }
  }
  host.Set<bool>(effect, "OuterFill", true);
  host.Set<bool>(effect, "Shading", true);
  EXPECT_EQ(data.OuterFill, 1);
  EXPECT_EQ(data.Shading, 1);
  // 7 and -2 are not entries of the enum, yet the property must store and return them unchanged.
  for (int32_t method : {1, 7, -2, 0}) {
    host.Set<int32_t>(effect, "ColorDifferenceMethod", method);
    EXPECT_EQ(host.Get<int32_t>(effect, "ColorDifferenceMethod"), method);
  }
  host.Unlock(blue);
  host.Unlock(red);
  host.Unlock(effect);
}

// Checks in their order, each in all four operations: no engine call, nothing left alive or
// allocated (the asan preset's leak check sees a record that is not freed), no completion.
TEST_F(ReplaceColorEffect, RefusalsInOrderMakeNoEngineCall) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  REALobject effect = NewEffect();
  // The counting engine takes the place of the effect's own, so a refusal that came too late would
  // show up as a call.
  CountingEngine::Install(Base(effect));
  REALobject rgba = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kRGBA8);
  REALobject premultiplied =
      rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kPremultipliedBGRA8);
  REALobject floats = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kRGBA32F);
  REALobject notABitmap = host.NewMemoryBlock(64);
  struct Case {
    REALobject source;
    double tolerance;
    bool percent;
    int32_t status;
  };
  // Several sources and tolerances break two rules at once, and the status tells which check came
  // first. The premultiplied bitmap gives 4 with -1 but 5 with 100.5 percent, while 100.5 percent
  // on the accepted RGBA bitmap gives 4. The absolute 442.5 lies just above sqrt(3) * 255 =
  // 441.67.
  const Case cases[] = {
      {nullptr, 10, true, 4},
      {notABitmap, 10, true, 4},
      {premultiplied, -1, false, 4},  // the tolerance before the format
      {premultiplied, kNaN, true, 4},
      {premultiplied, INFINITY, false, 4},
      {premultiplied, 10, true, 5},
      {premultiplied, 100.5, true, 5},  // the format before the limit
      {rgba, 100.5, true, 4},
      {rgba, 442.5, false, 4},
      {floats, 10, true, 6},
  };
  // Counted after the inputs exist, so the later comparison sees only what the refused operations
  // left behind.
  const int64_t objectsBefore = host.LiveObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tolerance << " status " << c.status);
    host.Call<void>(effect, kSetTolerance, c.tolerance, c.percent);
    for (const char* op : {kApply, kApplyInPlace, kApplyAsync, kApplyInPlaceAsync}) {
      SCOPED_TRACE(op);
      // No case expects 77, so a refusal that forgets to write the status cannot pass on the value
      // left by the operation before it.
      Base(effect).status = 77;
      // Comparing pointers is enough here, since the loop runs over the very constants that op is
      // compared with.
      if (op == kApply) {
        EXPECT_EQ(host.Call<REALobject>(effect, op, c.source), nullptr);
      } else if (op == kApplyInPlace) {
        host.Call<void>(effect, op, c.source);
      } else {
        host.Call<void>(effect, op, c.source, effect, reinterpret_cast<void*>(&OnComplete));
      }
      EXPECT_EQ(Base(effect).status, c.status);
    }
  }
  EXPECT_EQ(CountingEngine::calls, 0);
  EXPECT_EQ(host.LiveObjects(), objectsBefore);
  // RunPending returns how much queued work it ran; 0 means that the asynchronous refusals queued
  // no completion.
  EXPECT_EQ(host.RunPending(), 0u);

  // A successful preparation writes 0.
  host.Call<void>(effect, kSetTolerance, 10.0, true);
  Base(effect).status = 77;
  host.Call<void>(effect, kApplyInPlace, rgba);
  EXPECT_EQ(Base(effect).status, 0);
  EXPECT_EQ(CountingEngine::calls, 1);
  // The effect gets the companion's engine back before it is released.
  Base(effect).engine = &rawcompanion::Engine();
  for (REALobject o : {notABitmap, floats, premultiplied, rgba, effect}) host.Unlock(o);
}

// Apply and ApplyInPlace on the companion's bitmaps equal the reference workers on the same
// pixels, in the engine's row split on its threads, for both depths, grey and colour, with
// every option and with and without a mask.
TEST_F(ReplaceColorEffect, OperationsMatchTheReference) {
  struct Case {
    int32_t format, width, height;
  };
  // The sizes are mostly odd and include a single row, and the formats cover grey and colour,
  // alpha before and after the other channels, and no alpha at all.
  const Case cases[] = {{rawcompanion::kRGBA8, 67, 23},      {rawcompanion::kRGBA16, 41, 19},
                        {rawcompanion::kBGR8, 130, 7},       {rawcompanion::kGray16, 33, 5},
                        {rawcompanion::kGrayAlpha8, 19, 9},  {rawcompanion::kARGB16, 17, 1},
                        {rawcompanion::kAlphaGray8, 40, 3},  {rawcompanion::kXRGB8, 9, 4},
                        {rawcompanion::kGrayAlpha16, 21, 2}, {rawcompanion::kBGRA16, 5, 6}};
  REALobject effect = NewEffect();
  uint32_t seed = 1;
  for (const Case& c : cases) {
    REALobject source = RandomBitmap(c.width, c.height, c.format, seed++);
    REALobject maskBitmap = RandomBitmap(c.width, c.height, rawcompanion::kGray8, seed++);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap);
    // The bits of options are 1 for OuterFill, 2 for Shading, 4 for replaceAlpha and 8 for the
    // mask; method and tolerance follow from remainders. For example, options 9 gives OuterFill
    // with the mask, method 0 and an absolute tolerance of 4 * 17 = 68.
    for (int options = 0; options < 16; ++options) {
      const bool masked = options & 8;
      SCOPED_TRACE(::testing::Message() << "format " << c.format << " options " << options);
      host.Set<bool>(effect, "OuterFill", options & 1);
      host.Set<bool>(effect, "Shading", options & 2);
      host.Set<int32_t>(effect, "ColorDifferenceMethod", options % 3);
      // 60 and 120 are among the bytes RandomBitmap draws, so 8-bit colour images can hold exact
      // matches even in the rounds where the tolerance is 0.
      SetColors8(effect, 60, 120, 60, 250, 10, 99, options & 4);
      // The tolerance runs from 0 to 68, as a percentage for even options and absolute for odd
      // ones, which stays below the limits that would make the operation refuse.
      host.Call<void>(effect, kSetTolerance, options % 5 * 17.0, options % 2 == 0);
      host.Set<REALobject>(effect, "Mask", masked ? mask : nullptr);
      const std::vector<uint8_t> expected = Reference(effect, source, masked ? mask : nullptr);
      REALobject result = host.Call<REALobject>(effect, kApply, source);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Base(effect).status, 0);
      EXPECT_EQ(rawcompanion::RecordOf(host, result).format, c.format);
      EXPECT_EQ(Rows(result), expected);
      host.Unlock(result);
      // The in-place run overwrites its image, so it gets a copy; the source must stay the same
      // for all 16 rounds.
      REALobject copy = rawcompanion::NewRawBitmap(host, c.width, c.height, c.format);
      rawfx::RawBitmapRecord& to = rawcompanion::RecordOf(host, copy);
      const rawfx::RawBitmapRecord& from = rawcompanion::RecordOf(host, source);
      // The block copy takes whole rows with their padding and relies on both bitmaps having the
      // same rowBytes, as they share size and format.
      std::memcpy(to.pixels, from.pixels, size_t(from.rowBytes) * from.height);
      host.Call<void>(effect, kApplyInPlace, copy);
      EXPECT_EQ(Rows(copy), expected);
      host.Unlock(copy);
    }
    // The effect lives on into the next case, so it must let go of this mask before the mask and
    // its bitmap are released.
    host.Set<REALobject>(effect, "Mask", nullptr);
    host.Unlock(mask);
    host.Unlock(maskBitmap);
    host.Unlock(source);
  }
  host.Unlock(effect);
}

// The completion arrives on the host's thread with the replaced image, and the run keeps the
// payload it was handed: changing every parameter and the mask at once does not reach it.
TEST_F(ReplaceColorEffect, AsyncCompletesOnTheHostThread) {
  for (int32_t format : {rawcompanion::kRGBA8, rawcompanion::kRGBA16}) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(::testing::Message() << format << (inPlace ? " in place" : " new image"));
      REALobject effect = NewEffect();
      REALobject source = RandomBitmap(301, 57, format, 17);
      REALobject maskBitmap = RandomBitmap(301, 57, rawcompanion::kGray8, 18);
      REALobject mask = rawcompanion::NewMask(host, maskBitmap);
      // The target is only passed through: the test checks that the same object comes back, so any
      // object will do.
      REALobject target = host.NewMemoryBlock(1);
      host.Set<bool>(effect, "Shading", true);
      host.Set<REALobject>(effect, "Mask", mask);
      SetColors8(effect, 60, 60, 120, 0, 255, 0, true);
      host.Call<void>(effect, kSetTolerance, 30.0, true);
      // The expected rows must be computed before the start, because an in-place run changes the
      // source's pixels and the parameters are altered right after the call.
      const std::vector<uint8_t> expected = Reference(effect, source, mask);
      Completion completion;
      // OnComplete reports through this global pointer to a local variable, so it has to be
      // cleared again before the variable goes out of scope.
      gCompletion = &completion;
      host.Call<void>(effect, inPlace ? kApplyInPlaceAsync : kApplyAsync, source, target,
                      reinterpret_cast<void*>(&OnComplete));
      // The preparation has already succeeded when the call returns; only the pixel work and the
      // completion are still to come.
      EXPECT_EQ(Base(effect).status, 0);
      SetColors8(effect, 1, 2, 3, 4, 5, 6, false);
      host.Call<void>(effect, kSetTolerance, 0.0, false);
      host.Set<bool>(effect, "Shading", false);
      host.Set<REALobject>(effect, "Mask", nullptr);
      ASSERT_TRUE(host.RunUntil([&] { return completion.calls > 0; }));
      EXPECT_EQ(completion.calls, 1);
      EXPECT_TRUE(completion.onMainThread);
      EXPECT_EQ(completion.target, target);
      EXPECT_EQ(completion.effect, effect);
      EXPECT_EQ(completion.outcome, rawfx::kCompleted);
      ASSERT_NE(completion.result, nullptr);
      // In place the completion hands back the source object itself, otherwise a different one.
      EXPECT_EQ(completion.result == source, inPlace);
      EXPECT_EQ(Rows(completion.result), expected);
      // Whatever is still queued runs while the completion record is alive, and only then is the
      // pointer to it cleared.
      host.RunPending();
      gCompletion = nullptr;
      // The result comes with a reference of its own. In place it is the source, which is
      // therefore released twice: here for the completion and in the loop for the test's own
      // reference.
      host.Unlock(completion.result);
      for (REALobject o : {target, mask, maskBitmap, source, effect}) host.Unlock(o);
    }
  }
}

}  // namespace
