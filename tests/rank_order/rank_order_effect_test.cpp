// RankOrderEffectRaw through the host, as the language uses it: its declarations, its
// properties, Apply and ApplyAsync against the reference workers on the same pixels, the
// refusals, and the asynchronous completion.
#include "effects/rank_order/rank_order_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "companion/companion.h"
#include "effects/rank_order/rank_order_job.h"
#include "effects/rank_order/rank_order_rows.h"
#include "framework/filter_engine.h"
#include "host/host.h"
#include "support/bitmaps.h"
#include "support/completion_probe.h"
#include "support/counting_engine.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx::REALobject;
using rawfx_test::Completion;
using rawfx_test::CountingEngine;
using rawfx_test::gCompletion;
using rawfx_test::OnComplete;

// Each constant serves as both the declaration text the class must report and the name passed to
// host.Call, so a changed signature has to be changed here as well.
constexpr const char* kApply = "Apply(source as RawBitmap) as RawBitmap";
constexpr const char* kApplyAsync =
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";

// The tests own each reference that NewEffect, RandomBitmap or a host call hands them, and give it
// back with host.Unlock. Reference runs the workers directly, with neither the effect nor the
// engine involved, which makes its rows an independent answer to compare with what Rows reads from
// the effect's result.
class RankOrderEffect : public rawfx_test::PluginTest {
 protected:
  REALobject NewEffect() { return host.New("RankOrderEffectRaw"); }

  // The same seed gives the same bytes, so a failing case can be repeated. Only width * pixelBytes
  // bytes of a row are written; any padding up to rowBytes is left as it was allocated.
  REALobject RandomBitmap(int32_t width, int32_t height, int32_t format, uint32_t seed) {
    REALobject bitmap = rawcompanion::NewRawBitmap(host, width, height, format);
    EXPECT_NE(bitmap, nullptr);
    rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
      for (int32_t i = 0; i < width * r.pixelBytes; ++i) row[i] = static_cast<uint8_t>(rng());
    }
    return bitmap;
  }

  // The reference workers on the source's own pixels, with the run's mask, into packed rows.
  std::vector<uint8_t> Reference(REALobject source, int32_t type, REALobject mask) {
    rawfx::RawBitmapRecord& src = rawcompanion::RecordOf(host, source);
    // Packed rows carry no padding: 67 pixels of 4 bytes make 268 bytes, whatever the source's own
    // rowBytes is.
    const int32_t rowBytes = src.width * src.pixelBytes;
    std::vector<uint8_t> out(size_t(rowBytes) * src.height);
    rawfx::RankOrderJob job{};
    // This derives the payload (kernels and channel layout) from the source record and the type;
    // the header fields below are filled by hand, as no engine does it here.
    rawfx::PrepareRankOrderJob(job, src, type);
    job.header.width = src.width;
    job.header.height = src.height;
    job.header.srcPixels = src.pixels;
    job.header.dstPixels = out.data();
    job.header.srcRowBytes = src.rowBytes;
    job.header.dstRowBytes = rowBytes;
    job.header.srcPixelBytes = job.header.dstPixelBytes = src.pixelBytes;
    // The output is a plain vector without a bitmap record, so the source's record stands in for
    // both; size and pixel format are the same on the two sides.
    job.header.srcBitmap = job.header.dstBitmap = &src;
    job.header.maskReader = mask != nullptr ? &rawcompanion::MaskReaderOf(host, mask) : nullptr;
    // One range covers rows 0 to height, so a single worker call does the whole image. The range
    // points at the header inside the local job, which must therefore outlive the call.
    rawfx::RowRange range{0, src.height, 0, &job.header};
    // Without a mask one worker serves both depths; with a mask the worker must match the source's
    // bits per channel.
    if (mask == nullptr) {
      rawfx::RankOrderRowsOn(rawfx::VectorIsa::kReference, &range);
    } else if (src.bitsPerChannel == 8) {
      rawfx::RankOrderRowsMasked8On(rawfx::VectorIsa::kReference, &range);
    } else {
      rawfx::RankOrderRowsMasked16On(rawfx::VectorIsa::kReference, &range);
    }
    return out;
  }

  std::vector<uint8_t> Rows(REALobject bitmap) { return rawfx_test::PixelRows(host, bitmap); }

  int32_t Status(REALobject effect) { return rawcompanion::FilterBaseOf(host, effect).status; }
};

TEST_F(RankOrderEffect, Declaration) {
  REALobject effect = NewEffect();
  ASSERT_NE(effect, nullptr);
  const rawfx::ClassDeclaration* d = host.DeclarationOf(host.ClassOf(effect));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->superName, "MPImageFilterRaw");
  EXPECT_EQ(d->dataSize, static_cast<rawfx::Word>(sizeof(rawfx::RankOrderData)));
  EXPECT_STREQ(d->interfaces, "IRawBitmapProcessor, IRawBitmapProcessorAsync");
  // The counts are asserted, not merely expected, because the indexing that follows would read
  // past a shorter table.
  ASSERT_EQ(d->propertyCount, 2);
  EXPECT_STREQ(d->properties[0].name, "Mask");
  EXPECT_STREQ(d->properties[0].type, "RawBitmapMask");
  EXPECT_STREQ(d->properties[1].name, "RankOrderType");
  EXPECT_STREQ(d->properties[1].type, "RankOrderEffectRaw.RankOrderTypeValues");
  ASSERT_EQ(d->methodCount, 2);
  EXPECT_STREQ(d->methods[0].declaration, kApply);
  EXPECT_STREQ(d->methods[1].declaration, kApplyAsync);
  ASSERT_EQ(d->enumCount, 1);
  EXPECT_STREQ(d->enums[0].name, "RankOrderTypeValues");
  ASSERT_EQ(d->enums[0].entryCount, 3);
  EXPECT_STREQ(d->enums[0].entries[0], "MIN = 0");
  EXPECT_STREQ(d->enums[0].entries[1], "MAX = 1");
  EXPECT_STREQ(d->enums[0].entries[2], "MEDIAN = 2");
  host.Unlock(effect);
}

TEST_F(RankOrderEffect, Properties) {
  REALobject effect = NewEffect();
  EXPECT_EQ(host.Get<int32_t>(effect, "RankOrderType"), 0);
  REALobject none = host.Get<REALobject>(effect, "Mask");
  EXPECT_EQ(none, nullptr);
  // Stored as set; a value out of range is only interpreted when a run starts.
  for (int32_t type : {2, 7, -3, 1}) {
    host.Set<int32_t>(effect, "RankOrderType", type);
    EXPECT_EQ(host.Get<int32_t>(effect, "RankOrderType"), type);
  }
  REALobject bitmap = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kGray8);
  REALobject mask = rawcompanion::NewMask(host, bitmap);
  host.Set<REALobject>(effect, "Mask", mask);
  REALobject got = host.Get<REALobject>(effect, "Mask");
  EXPECT_EQ(got, mask);
  // Get returned a reference of its own, released here separately from the one NewMask gave.
  host.Unlock(got);
  host.Unlock(mask);
  host.Unlock(bitmap);
  host.Unlock(effect);  // the destructor drops the mask's reference
}

// Apply on the companion's bitmaps equals the reference workers on the same pixels, for
// both depths, every type and one out of range, with and without a mask, in the engine's
// row split.
TEST_F(RankOrderEffect, ApplyMatchesTheReference) {
  struct Case {
    int32_t format, width, height;
  };
  // Besides ordinary sizes with interior pixels, the list has 2x2, where each pixel is a corner,
  // and images one pixel wide or high, where the window loses a whole dimension.
  const Case cases[] = {{rawcompanion::kRGBA8, 67, 23}, {rawcompanion::kRGBA16, 41, 19},
                        {rawcompanion::kRGB8, 130, 7},  {rawcompanion::kGray16, 33, 5},
                        {rawcompanion::kARGB8, 2, 2},   {rawcompanion::kGrayAlpha8, 1, 9},
                        {rawcompanion::kBGRA16, 17, 1}};
  REALobject effect = NewEffect();
  // Source and mask take successive seeds (1 and 2, then 3 and 4), so no two bitmaps share a
  // random sequence.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    REALobject source = RandomBitmap(c.width, c.height, c.format, seed++);
    REALobject maskBitmap = RandomBitmap(c.width, c.height, rawcompanion::kGray8, seed++);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap);
    for (int32_t type : {0, 1, 2, 7}) {
      for (bool masked : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " " << c.width << "x"
                                          << c.height << " type " << type << " masked " << masked);
        host.Set<int32_t>(effect, "RankOrderType", type);
        // One effect serves all the cases, so the mask has to be cleared explicitly for an
        // unmasked run; otherwise the previous masked pass would still apply.
        host.Set<REALobject>(effect, "Mask", masked ? mask : nullptr);
        REALobject result = host.Call<REALobject>(effect, kApply, source);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(rawcompanion::RecordOf(host, result).format, c.format);
        // The type goes to the reference unchanged, 7 included, so the effect and the reference
        // workers have to interpret an out-of-range value alike.
        EXPECT_EQ(Rows(result), Reference(source, type, masked ? mask : nullptr));
        host.Unlock(result);
      }
    }
    // The effect lives on into the next case, so it must let go of this mask before the test gives
    // up its own reference.
    host.Set<REALobject>(effect, "Mask", nullptr);
    host.Unlock(mask);
    host.Unlock(maskBitmap);
    host.Unlock(source);
  }
  host.Unlock(effect);
}

TEST_F(RankOrderEffect, RefusalsMakeNoEngineCall) {
  REALobject effect = NewEffect();
  // The counting engine replaces the effect's engine for this test, so a run that got past the
  // checks would show in its call count.
  CountingEngine::Install(rawcompanion::FilterBaseOf(host, effect));
  REALobject floats = rawcompanion::NewRawBitmap(host, 8, 8, rawcompanion::kRGBA32F);
  ASSERT_NE(floats, nullptr);
  // A live object of another class, to tell a wrong type from a null source; both are expected to
  // give status 4.
  REALobject notABitmap = host.NewMemoryBlock(64);
  struct Case {
    REALobject source;
    int32_t status;
  };
  const Case cases[] = {{nullptr, 4}, {floats, 6}, {notABitmap, 4}};
  // Counted after the effect and the sources exist, so a difference at the end can only come from
  // objects the refused calls left behind.
  const int64_t objectsBefore = host.LiveObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    rawcompanion::FilterBaseOf(host, effect).status = 0;
    EXPECT_EQ(host.Call<REALobject>(effect, kApply, c.source), nullptr);
    EXPECT_EQ(Status(effect), c.status);
    // Cleared again between the two calls, or the status left by Apply would satisfy the check on
    // ApplyAsync even if that set nothing.
    rawcompanion::FilterBaseOf(host, effect).status = 0;
    host.Call<void>(effect, kApplyAsync, c.source, effect, static_cast<void*>(nullptr));
    EXPECT_EQ(Status(effect), c.status);
  }
  EXPECT_EQ(CountingEngine::calls, 0);
  EXPECT_EQ(host.LiveObjects(), objectsBefore);
  EXPECT_EQ(host.RunPending(), 0u);  // no completion on its way
  // The real engine goes back in before the effect is released, so the effect does not end its
  // life with the test's substitute.
  rawcompanion::FilterBaseOf(host, effect).engine = &rawcompanion::Engine();
  host.Unlock(notABitmap);
  host.Unlock(floats);
  host.Unlock(effect);
}

// The completion arrives on the host's thread with the filtered image, and the run keeps the
// payload it was handed: changing the type and the mask at once does not reach it.
TEST_F(RankOrderEffect, ApplyAsyncCompletesOnTheHostThread) {
  for (int32_t format : {rawcompanion::kRGBA8, rawcompanion::kRGBA16}) {
    SCOPED_TRACE(format);
    REALobject effect = NewEffect();
    REALobject source = RandomBitmap(301, 57, format, 17);
    REALobject maskBitmap = RandomBitmap(301, 57, rawcompanion::kGray8, 18);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap);
    // A separate object from the effect, so the checks below would notice target and effect
    // arriving in swapped places.
    REALobject target = host.NewMemoryBlock(1);
    host.Set<int32_t>(effect, "RankOrderType", rawfx::kRankOrderMedian);
    host.Set<REALobject>(effect, "Mask", mask);
    Completion completion;
    // OnComplete is passed as a bare function pointer and can carry no state, so its record must
    // be in place before the call that may trigger it.
    gCompletion = &completion;
    host.Call<void>(effect, kApplyAsync, source, target, reinterpret_cast<void*>(&OnComplete));
    // Both properties change while the run may still be going. A run that read them late would
    // give an unmasked MIN, not the masked MEDIAN compared below.
    host.Set<int32_t>(effect, "RankOrderType", rawfx::kRankOrderMin);
    host.Set<REALobject>(effect, "Mask", nullptr);
    ASSERT_TRUE(host.RunUntil([&] { return completion.calls > 0; }));
    EXPECT_EQ(completion.calls, 1);
    EXPECT_TRUE(completion.onMainThread);
    EXPECT_EQ(completion.target, target);
    EXPECT_EQ(completion.effect, effect);
    EXPECT_EQ(completion.outcome, rawfx::kCompleted);
    ASSERT_NE(completion.result, nullptr);
    // The effect has already dropped the mask, but the test's own reference keeps it alive for the
    // reference run.
    EXPECT_EQ(Rows(completion.result), Reference(source, rawfx::kRankOrderMedian, mask));
    // Remaining host work is drained while gCompletion still points at a live record; the pointer
    // is cleared next, before that local goes out of scope.
    host.RunPending();
    gCompletion = nullptr;
    // The completion's result is a reference the test has to release, like the objects it created
    // itself.
    host.Unlock(completion.result);
    host.Unlock(target);
    host.Unlock(mask);
    host.Unlock(maskBitmap);
    host.Unlock(source);
    host.Unlock(effect);
  }
}

}  // namespace
