// The four tone effects through the host and the companion's engine: every operation, new and
// in place, synchronous and asynchronous, with and without a mask, at both depths and in grey
// and colour layouts, against the tables their builders give for the same source; then the
// refusals, the clamps and the constructors as the language sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "effects/lookup/equalize_tables.h"
#include "effects/lookup/exposure_table.h"
#include "effects/lookup/gain_table.h"
#include "effects/lookup/stretch_tables.h"
#include "effects/lookup/table_cleanup.h"
#include "support/bitmaps.h"
#include "support/plugin_fixture.h"
#include "table_results.h"

namespace {

using lookup_test::TableKind;
using lookup_test::Tables;
using rawfx::REALobject;
using rawfx_test::PluginTest;

// The tests tell the operations apart by comparing these pointers with ==, not the text. A loop
// over operations therefore has to be filled from these constants; an equal string written out
// elsewhere may have another address and take the wrong branch.
constexpr const char* kApply = "Apply(source as RawBitmap) as RawBitmap";
constexpr const char* kApplyInPlace = "ApplyInPlace(source as RawBitmap)";
constexpr const char* kApplyAsync =
    "ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";
constexpr const char* kApplyInPlaceAsync =
    "ApplyInPlaceAsync(source as RawBitmap, completeTarget as Object, completeMethod as Ptr)";

// The parameters the effects run with here: away from the identity, inside the ranges.
constexpr float kExposure = 2.0f;
// Gain and Bias differ from each other and from their default of 0.5, so swapped fields or a
// property that was not stored change the table. NewEffect and BuilderTables must use the same
// values.
constexpr float kGain = 0.3f;
constexpr float kBias = 0.65f;

// Copies a job's tables into vectors of numbers, so that the job's own storage can be freed
// straight afterwards. With shared set, redTable alone is read and serves the three channels.
Tables CopyTables(const rawfx::LookupTablesJob& job, bool shared) {
  Tables t;
  void* const tables[3] = {job.redTable, job.greenTable, job.blueTable};
  for (int c = 0; c < 3; ++c) {
    void* table = shared ? job.redTable : tables[c];
    // wideTables decides both the entry type and the count: 65536 entries of 16 bits, or 256
    // bytes. Reading with the wrong one would run past the table or stop short of its end.
    if (job.wideTables) {
      const auto* e = static_cast<const uint16_t*>(table);
      t.channel[c].assign(e, e + 65536);
    } else {
      const auto* e = static_cast<const uint8_t*>(table);
      t.channel[c].assign(e, e + 256);
    }
  }
  return t;
}

// The tables each builder makes from this source, the expected result's yardstick.
Tables BuilderTables(const std::string& effect, const rawfx::RawBitmapRecord& source) {
  // Zeroed, so the builder starts from null table pointers.
  rawfx::LookupTablesJob job{};
  // Equalisation has byte tables at both depths, in storage the caller supplies, so nothing is
  // freed here. kByteTables makes Expected look a 16-bit sample up by its high byte: 0x1234 reads
  // entry 0x12, and an entry of 200 becomes 200 * 257 = 51400.
  if (effect == "EqualizeEffectRaw") {
    uint8_t tables[3][256] = {};
    rawfx::ByteTablesJob bytes{};
    bytes.redTable = tables[0];
    bytes.greenTable = tables[1];
    bytes.blueTable = tables[2];
    rawfx::BuildEqualizeTables(source, bytes);
    Tables t;
    t.kind = TableKind::kByteTables;
    for (int c = 0; c < 3; ++c) t.channel[c].assign(tables[c], tables[c] + 256);
    return t;
  }
  // The stretch builder allocates a table for each of the three channels. They are copied first
  // and then released by FreeChannelTables, which takes the job's header and needs no instance
  // here.
  if (effect == "ContrastStretchEffectRaw") {
    EXPECT_TRUE(rawfx::BuildStretchTables(source, job));
    Tables t = CopyTables(job, false);
    rawfx::FreeChannelTables(nullptr, &job.header);
    return t;
  }
  if (effect == "ExposureEffectRaw") {
    rawfx::ExposureData data{nullptr, kExposure};
    EXPECT_TRUE(rawfx::BuildExposureTable(data, source, job));
  } else {
    // The initialiser follows the field order, Gain before Bias, which is the reverse of the order
    // in which the class declares the two properties.
    rawfx::GainData data{nullptr, kGain, kBias};
    EXPECT_TRUE(rawfx::BuildGainTable(data, source, job));
  }
  // Gain and exposure build one table for the three channels, so the copy reads redTable three
  // times and FreeSharedTable releases the one block.
  Tables t = CopyTables(job, true);
  rawfx::FreeSharedTable(nullptr, &job.header);
  return t;
}

// What an asynchronous completion delivered, copied while the result was lent.
struct Completion {
  // The callback gets no context pointer, so the host it needs to read the result's pixels has to
  // be stored here before the run starts.
  rawhost::Host* host = nullptr;
  int calls = 0;
  REALobject target = nullptr, effect = nullptr, result = nullptr;
  int32_t outcome = -1;
  std::vector<uint8_t> pixels;
};
// Global because the completion method is a plain function pointer. It is replaced by a fresh
// Completion before a run, or counts of an earlier run would be taken for the new one.
Completion gCompletion;

// Runs from the host's loop. The pixels are copied here because the result is lent for the
// duration of the call; afterwards the result pointer is good for comparing identities, not for
// reading.
void OnComplete(REALobject target, REALobject effect, REALobject result, int32_t outcome) {
  ++gCompletion.calls;
  gCompletion.target = target;
  gCompletion.effect = effect;
  gCompletion.result = result;
  gCompletion.outcome = outcome;
  if (result != nullptr) gCompletion.pixels = rawfx_test::PixelRows(*gCompletion.host, result);
}

// Gives the tests effects with the parameters BuilderTables uses, and one way to run an
// asynchronous operation to its end.
class ToneEffectTest : public PluginTest {
 protected:
  // The caller owns the returned reference and has to unlock it. Equalisation and stretch have no
  // parameters and come back as constructed.
  REALobject NewEffect(const std::string& name) {
    REALobject effect = host.New(name);
    if (name == "ExposureEffectRaw") host.Set<float>(effect, "Exposure", kExposure);
    if (name == "GainEffectRaw") {
      host.Set<float>(effect, "Gain", kGain);
      host.Set<float>(effect, "Bias", kBias);
    }
    return effect;
  }
  int32_t Status(REALobject effect) { return host.Get<int32_t>(effect, "Status"); }

  // Starts an asynchronous operation and waits on the host's loop for its completion.
  void RunAsync(REALobject effect, const char* declaration, REALobject source) {
    // Reset before the call: a count left over from an earlier run would satisfy RunUntil at once,
    // and the old pixels would be compared.
    gCompletion = Completion{};
    gCompletion.host = &host;
    // The target is there for its identity alone; the callback must hand back this same object. It
    // is held until the comparison below is done.
    REALobject target = host.NewMemoryBlock(1);
    host.Call<void>(effect, declaration, source, target, reinterpret_cast<void*>(&OnComplete));
    // The lambda reads the global and so needs no capture. The exact count afterwards catches a
    // completion delivered twice.
    EXPECT_TRUE(host.RunUntil([] { return gCompletion.calls > 0; }));
    EXPECT_EQ(gCompletion.calls, 1);
    EXPECT_EQ(gCompletion.target, target);
    EXPECT_EQ(gCompletion.effect, effect);
    EXPECT_EQ(gCompletion.outcome, rawfx::kCompleted);
    host.Unlock(target);
  }
};

const char* const kTones[] = {"EqualizeEffectRaw", "ContrastStretchEffectRaw", "GainEffectRaw",
                              "ExposureEffectRaw"};

struct LayoutCase {
  const char* name;
  int32_t format;
};
// Both depths, with grey layouts of one and two channels among them. The alpha-first and
// blue-first layouts show an effect that assumes red at byte 0.
const LayoutCase kLayouts[] = {
    {"RGBA8", rawcompanion::kRGBA8},   {"BGR8", rawcompanion::kBGR8},
    {"Gray8", rawcompanion::kGray8},   {"AlphaGray8", rawcompanion::kAlphaGray8},
    {"RGBA16", rawcompanion::kRGBA16}, {"BGR16", rawcompanion::kBGR16},
    {"Gray16", rawcompanion::kGray16}, {"GrayAlpha16", rawcompanion::kGrayAlpha16},
    {"ARGB16", rawcompanion::kARGB16},
};

// Four effects, nine layouts, four operations, with and without a mask: 288 runs, each with new
// objects.
TEST_F(ToneEffectTest, EveryOperationGivesTheBuildersTablesApplied) {
  const char* const kOperations[] = {kApply, kApplyInPlace, kApplyAsync, kApplyInPlaceAsync};
  // Raised before use, so no two bitmaps share a seed: a masked run takes two, one for the source
  // and one for the mask. The sequence is fixed, so a failing case fails again with the same
  // pixels.
  uint32_t seed = 1;
  for (const char* tone : kTones) {
    for (const LayoutCase& layout : kLayouts) {
      for (const char* operation : kOperations) {
        for (bool masked : {false, true}) {
          SCOPED_TRACE(testing::Message() << tone << " " << layout.name << " " << operation
                                          << (masked ? " masked" : ""));
          // 37 x 23: the engine splits the rows among its threads; a row is not a multiple of
          // any vector width.
          REALobject source = lookup_test::PatternBitmap(host, 37, 23, layout.format, ++seed);
          REALobject effect = NewEffect(tone);
          REALobject mask = nullptr;
          if (masked) {
            // The mask stays 8-bit grey for 16-bit sources too; Expected then reads it through the
            // mask reader's 16-bit entries, so the widening of mask values is covered as well.
            REALobject maskBitmap =
                lookup_test::PatternBitmap(host, 37, 23, rawcompanion::kGray8, ++seed);
            mask = rawcompanion::NewMask(host, maskBitmap);
            host.Unlock(maskBitmap);
            host.Set<REALobject>(effect, "Mask", mask);
          }
          // The copy, the tables and the expected pixels have to be taken before the operation,
          // since the in-place forms overwrite the source from which they are derived.
          const std::vector<uint8_t> before = rawfx_test::PixelRows(host, source);
          const Tables tables = BuilderTables(tone, rawcompanion::RecordOf(host, source));
          const std::vector<uint8_t> expected = lookup_test::Expected(host, source, tables, mask);

          if (operation == kApply) {
            REALobject result = host.Call<REALobject>(effect, kApply, source);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(rawcompanion::RecordOf(host, result).format, layout.format);
            EXPECT_EQ(rawfx_test::PixelRows(host, result), expected);
            // The form that returns a new bitmap must leave its source untouched.
            EXPECT_EQ(rawfx_test::PixelRows(host, source), before);
            host.Unlock(result);
          } else if (operation == kApplyInPlace) {
            host.Call<void>(effect, kApplyInPlace, source);
            EXPECT_EQ(rawfx_test::PixelRows(host, source), expected);
          } else {
            RunAsync(effect, operation, source);
            // Compares the copy made inside the callback, not the lent result.
            EXPECT_EQ(gCompletion.pixels, expected);
            if (operation == kApplyInPlaceAsync) {
              // In place, the completion delivers the source object itself; the other asynchronous
              // form must deliver a different bitmap and leave the source as it was.
              EXPECT_EQ(gCompletion.result, source);
              EXPECT_EQ(rawfx_test::PixelRows(host, source), expected);
            } else {
              EXPECT_NE(gCompletion.result, source);
              EXPECT_EQ(rawfx_test::PixelRows(host, source), before);
            }
          }
          EXPECT_EQ(Status(effect), 0);
          host.Unlock(effect);
          host.Unlock(mask);
          host.Unlock(source);
          // Lets the host's loop finish what it still holds before references are counted. The
          // check then runs per case, so a leak is reported with the case that caused it.
          host.RunPending();
          ASSERT_TRUE(host.Balanced())
              << "objects " << host.LiveObjects() << " references " << host.LiveReferences();
        }
      }
    }
  }
}

TEST_F(ToneEffectTest, AnAsynchronousRunKeepsThePropertiesOfItsCall) {
  // The table is built before the call returns: changing Exposure while the job runs, or
  // running the instance again, does not reach the first job.
  REALobject source = lookup_test::PatternBitmap(host, 64, 64, rawcompanion::kRGBA16, 7);
  // The first run starts with Exposure 2.0, the value the expected pixels are built from.
  REALobject effect = NewEffect("ExposureEffectRaw");
  const Tables tables = BuilderTables("ExposureEffectRaw", rawcompanion::RecordOf(host, source));
  const std::vector<uint8_t> expected = lookup_test::Expected(host, source, tables, nullptr);
  gCompletion = Completion{};
  gCompletion.host = &host;
  REALobject target = host.NewMemoryBlock(1);
  host.Call<void>(effect, kApplyAsync, source, target, reinterpret_cast<void*>(&OnComplete));
  // Changed without running the loop in between, so the completion has not been delivered yet. The
  // second run uses 0.25 on the same instance and must neither disturb the first job's table nor
  // free it.
  host.Set<float>(effect, "Exposure", 0.25f);
  REALobject second = host.Call<REALobject>(effect, kApply, source);
  ASSERT_TRUE(host.RunUntil([] { return gCompletion.calls > 0; }));
  EXPECT_EQ(gCompletion.pixels, expected);
  // Shows that 0.25 does give other pixels; without this the comparison above would prove nothing
  // about which value the first job used.
  EXPECT_NE(rawfx_test::PixelRows(host, second), expected);
  host.Unlock(second);
  host.Unlock(target);
  host.Unlock(effect);
  host.Unlock(source);
}

TEST_F(ToneEffectTest, TheScansOnTheEngineAreNoRunTheHostSees) {
  // Equalisation and stretch read the image through RunRows before their tables run. The host
  // sees only the table runs: Progress is the table run's, exactly 1 when it is over; a
  // synchronous call leaves Busy and Progress as they were; the status word keeps its last code.
  for (const char* tone : {"EqualizeEffectRaw", "ContrastStretchEffectRaw"}) {
    SCOPED_TRACE(tone);
    REALobject source = lookup_test::PatternBitmap(host, 40, 30, rawcompanion::kRGBA8, 5);
    // A second bitmap of another size, layout and depth, so the synchronous calls scan something
    // unlike what the asynchronous runs scanned.
    REALobject small = lookup_test::PatternBitmap(host, 9, 70, rawcompanion::kBGR16, 6);
    REALobject effect = NewEffect(tone);
    // The refused call plants a known code in the status word. Successful runs write no status, so
    // the same code must still be there at the end, after the scans too.
    EXPECT_EQ(host.Call<REALobject>(effect, kApply, REALobject{nullptr}), nullptr);
    ASSERT_EQ(Status(effect), rawfx::StatusInvalidArgument);
    for (const char* operation : {kApplyAsync, kApplyInPlaceAsync}) {
      RunAsync(effect, operation, source);
      EXPECT_EQ(host.Get<double>(effect, "Progress"), 1.0);
      EXPECT_FALSE(host.Get<bool>(effect, "Busy"));
    }
    // Both synchronous forms run after the asynchronous ones have left Progress at 1.0 and Busy
    // false. A scan or table run that touched either would show in the checks below.
    REALobject result = host.Call<REALobject>(effect, kApply, small);
    host.Call<void>(effect, kApplyInPlace, small);
    EXPECT_EQ(host.Get<double>(effect, "Progress"), 1.0);
    EXPECT_FALSE(host.Get<bool>(effect, "Busy"));
    EXPECT_EQ(Status(effect), rawfx::StatusInvalidArgument);
    host.Unlock(result);
    host.Unlock(effect);
    host.Unlock(small);
    host.Unlock(source);
  }
}

TEST_F(ToneEffectTest, ANilSourceSetsStatusFourAndLeavesPropertiesUnclamped) {
  // The parameters lie outside their ranges, so a clamp made before the source is checked would be
  // visible as 5, 1 or 0 on reading back.
  for (const char* tone : kTones) {
    SCOPED_TRACE(tone);
    REALobject effect = host.New(tone);
    const bool exposure = std::string(tone) == "ExposureEffectRaw";
    const bool gain = std::string(tone) == "GainEffectRaw";
    if (exposure) host.Set<float>(effect, "Exposure", 7.0f);
    if (gain) {
      host.Set<float>(effect, "Gain", 2.0f);
      host.Set<float>(effect, "Bias", -1.0f);
    }
    gCompletion = Completion{};
    EXPECT_EQ(host.Call<REALobject>(effect, kApply, REALobject{nullptr}), nullptr);
    EXPECT_EQ(Status(effect), rawfx::StatusInvalidArgument);
    host.Call<void>(effect, kApplyInPlace, REALobject{nullptr});
    for (const char* async : {kApplyAsync, kApplyInPlaceAsync}) {
      host.Call<void>(effect, async, REALobject{nullptr}, REALobject{nullptr},
                      reinterpret_cast<void*>(&OnComplete));
    }
    // Gives a completion queued by mistake the chance to arrive; without this the count would be 0
    // either way.
    host.RunPending();
    EXPECT_EQ(gCompletion.calls, 0) << "no run, no completion";
    EXPECT_EQ(Status(effect), rawfx::StatusInvalidArgument);
    if (exposure) {
      EXPECT_EQ(host.Get<float>(effect, "Exposure"), 7.0f);
    }
    if (gain) {
      EXPECT_EQ(host.Get<float>(effect, "Gain"), 2.0f);
      EXPECT_EQ(host.Get<float>(effect, "Bias"), -1.0f);
    }
    host.Unlock(effect);
  }
}

// Exposure is held to 0 to 5, Gain and Bias to a lower end of 0, Gain to an upper end of 1. NaN
// becomes 0, while infinities go to the nearer end. A value inside the range, 3.5, must come back
// exactly.
TEST_F(ToneEffectTest, ClampsReadBackAfterAnOperation) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* property;
    float stored, after;
  };
  const Case kExposureCases[] = {
      {"Exposure", 7.0f, 5.0f}, {"Exposure", -2.0f, 0.0f}, {"Exposure", kNaN, 0.0f},
      {"Exposure", kInf, 5.0f}, {"Exposure", 3.5f, 3.5f},
  };
  const Case kGainCases[] = {
      {"Gain", 2.0f, 1.0f}, {"Gain", kNaN, 0.0f},  {"Bias", -1.0f, 0.0f},
      {"Bias", kNaN, 0.0f}, {"Bias", -kInf, 0.0f},
  };
  // One source serves the whole test. The in-place forms change its pixels along the way, which
  // does not matter since only the properties are compared.
  REALobject source = lookup_test::PatternBitmap(host, 8, 8, rawcompanion::kRGBA8, 3);
  // The spans let one loop walk both arrays, each with the class it belongs to.
  for (const auto& [cases, tone] :
       {std::pair{std::span<const Case>(kExposureCases), "ExposureEffectRaw"},
        std::pair{std::span<const Case>(kGainCases), "GainEffectRaw"}}) {
    for (const Case& c : cases) {
      for (const char* operation : {kApply, kApplyInPlace, kApplyAsync, kApplyInPlaceAsync}) {
        SCOPED_TRACE(testing::Message() << c.property << " " << c.stored << " " << operation);
        // A new effect for each operation: the clamp writes the property back, so a reused one
        // would already hold the clamped value.
        REALobject effect = host.New(tone);
        host.Set<float>(effect, c.property, c.stored);
        if (operation == kApply) {
          host.Unlock(host.Call<REALobject>(effect, kApply, source));
        } else if (operation == kApplyInPlace) {
          host.Call<void>(effect, kApplyInPlace, source);
        } else {
          RunAsync(effect, operation, source);
        }
        EXPECT_EQ(host.Get<float>(effect, c.property), c.after);
        host.Unlock(effect);
      }
    }
  }
  host.Unlock(source);
}

TEST_F(ToneEffectTest, ConstructorsStoreTheirArgumentsUnclamped) {
  // The defaults are there before a declared constructor has been called; Constructor() must leave
  // them standing.
  REALobject exposure = host.New("ExposureEffectRaw");
  EXPECT_EQ(host.Get<float>(exposure, "Exposure"), 1.0f);
  host.Call<void>(exposure, "Constructor()");
  EXPECT_EQ(host.Get<float>(exposure, "Exposure"), 1.0f);
  // 9.0 is above the clamp's 5.0 and is kept, since clamping belongs to the operations and not to
  // construction.
  host.Call<void>(exposure, "Constructor(exposure as Single)", 9.0f);
  EXPECT_EQ(host.Get<float>(exposure, "Exposure"), 9.0f);

  REALobject gain = host.New("GainEffectRaw");
  EXPECT_EQ(host.Get<float>(gain, "Gain"), 0.5f);
  EXPECT_EQ(host.Get<float>(gain, "Bias"), 0.5f);
  host.Call<void>(gain, "Constructor()");
  EXPECT_EQ(host.Get<float>(gain, "Gain"), 0.5f);
  // Two different values, both out of range, so exchanged arguments would show as well as an early
  // clamp.
  host.Call<void>(gain, "Constructor(gain as Single,bias as Single)", 3.0f, -0.25f);
  EXPECT_EQ(host.Get<float>(gain, "Gain"), 3.0f);
  EXPECT_EQ(host.Get<float>(gain, "Bias"), -0.25f);

  // A nil source leaves them as stored.
  host.Call<void>(gain, kApplyInPlace, REALobject{nullptr});
  EXPECT_EQ(host.Get<float>(gain, "Gain"), 3.0f);
  host.Unlock(exposure);
  host.Unlock(gain);
}

TEST_F(ToneEffectTest, TheEngineRefusesADepthItCannotApplyAndNoTableLeaks) {
  // 32-bit float channels: the tables are built (as for 16 bits), the engine refuses the run
  // with status 6 and the cleanup frees them; nothing is left behind.
  REALobject source = rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kRGBA32F);
  ASSERT_NE(source, nullptr);
  for (const char* tone : kTones) {
    SCOPED_TRACE(tone);
    REALobject effect = NewEffect(tone);
    EXPECT_EQ(host.Call<REALobject>(effect, kApply, source), nullptr);
    EXPECT_EQ(Status(effect), rawfx::StatusUnsupportedDepth);
    // An asynchronous run that is refused at the start must not complete later; the count has to
    // stay 0 even after the loop has run.
    gCompletion = Completion{};
    host.Call<void>(effect, kApplyInPlaceAsync, source, REALobject{nullptr},
                    reinterpret_cast<void*>(&OnComplete));
    host.RunPending();
    EXPECT_EQ(gCompletion.calls, 0);
    host.Unlock(effect);
  }
  host.Unlock(source);
}

}  // namespace
