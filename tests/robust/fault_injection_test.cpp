// Every allocation the host and the companion hand out, refused in turn: for each class, each
// operation form it declares, both depths, with and without a mask, a scenario from creating
// the instance to releasing the result is first counted, then run again once per allocation
// with that one refused. Each refusal must end cleanly: nil or a documented status where the
// language can see it, at most one completion, no write past a row, nothing left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effect_cases.h"
#include "support/plugin_fixture.h"

namespace {

using namespace robust_test;

struct Probe {
  int calls = 0;
  int32_t outcome = -1;
  bool resultValid = false;
  bool resultNil = true;
};
Probe* gProbe = nullptr;

// What the walk saw, for its summary line.
int64_t gInsideOperations = 0;
int64_t gFailedCompletions = 0;

void OnComplete(REALobject /*target*/, REALobject /*effect*/, REALobject result, int32_t outcome) {
  ++gProbe->calls;
  gProbe->outcome = outcome;
  gProbe->resultNil = result == nullptr;
  gProbe->resultValid =
      result != nullptr && rawcompanion::RecordOf(Host::Current(), result).valid != 0;
}

struct Case {
  std::string name;
  Form form;
  int32_t format;
  bool masked;
};

std::string Describe(const Case& c) {
  return c.name + " " + FormName(c.form) + " format " + std::to_string(c.format) +
         (c.masked ? " masked" : "");
}

bool DocumentedStatus(int32_t status) {
  return status == 0 || status == rawfx::StatusInvalidArgument ||
         status == rawfx::StatusUnsupportedFormat || status == rawfx::StatusUnsupportedDepth;
}

// Runs the scenario on `host` with allocation `refuse` refused (0: none) and returns how many
// allocations it counted. Checks what the language could see after every step.
int64_t Scenario(Host& host, const Case& c, int64_t refuse) {
  host.RefuseAllocation(refuse);
  REALobject effect = host.New(c.name);
  if (effect == nullptr) {
    EXPECT_EQ(refuse, 1) << "only the instance itself may fail to be made";
    return host.AllocationsCounted();
  }
  SetParameters(host, effect, c.name, 1);
  const int32_t padding = c.format == rawcompanion::kRGB16 ? 4 : 3;
  REALobject source = RandomBitmap(host, 21, 7, c.format, padding, 42);
  if (c.masked) {
    REALobject maskBitmap = RandomBitmap(host, 17, 9, rawcompanion::kGray8, 0, 7);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap, true, 0);
    if (mask != nullptr) host.Set<REALobject>(effect, "Mask", mask);
    host.Unlock(mask);
    host.Unlock(maskBitmap);
  }
  if (c.name == "SelectiveColorEffectRaw" && source != nullptr) {
    // Makes a bitmap and a mask of its own: both can be refused.
    REALobject background = host.Call<REALobject>(effect, kBackgroundMask, source);
    EXPECT_TRUE(background != nullptr || rawcompanion::FilterBaseOf(host, effect).status != 0 ||
                refuse > 0);
    host.Unlock(background);
  }
  const std::vector<uint8_t> before =
      source != nullptr ? PixelRows(host, source) : std::vector<uint8_t>{};
  rawcompanion::FilterBaseOf(host, effect).status = 0;
  const int64_t stepsBefore = host.AllocationsCounted();
  // The refusal falls inside the operation: its destination, its pixels or its table plan.
  const bool refusedInOperation = refuse > stepsBefore;
  if (refusedInOperation) ++gInsideOperations;

  REALobject result = nullptr;
  if (!Async(c.form)) {
    result = RunSync(host, effect, c.name, c.form, source);
    if (result != nullptr) {
      const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, result);
      EXPECT_NE(r.valid, 0);
      EXPECT_EQ(r.width, 21);
      EXPECT_EQ(r.height, 7);
    }
    if (refusedInOperation) {
      EXPECT_EQ(result, nullptr) << "a refused destination or plan gives nil";
      if (source != nullptr) {
        EXPECT_EQ(PixelRows(host, source), before) << "nothing was run";
      }
    }
  } else {
    Probe probe;
    gProbe = &probe;
    StartAsync(host, effect, c.form, source, effect, &OnComplete);
    if (host.Get<bool>(effect, "Busy")) {
      EXPECT_TRUE(host.RunUntil([&] { return probe.calls > 0; }));
      host.RunPending();
      EXPECT_EQ(probe.calls, 1);
      if (probe.outcome == rawfx::kFailed) {
        ++gFailedCompletions;
        EXPECT_TRUE(probe.resultNil);
      } else {
        EXPECT_EQ(probe.outcome, rawfx::kCompleted);
        EXPECT_TRUE(probe.resultValid);
      }
      if (refusedInOperation) {
        EXPECT_EQ(probe.outcome, rawfx::kFailed) << "a refused destination or plan fails the run";
        if (source != nullptr) {
          EXPECT_EQ(PixelRows(host, source), before) << "nothing was run";
        }
      }
    } else {
      host.RunPending();
      EXPECT_EQ(probe.calls, 0) << "a refused call delivers no completion";
      EXPECT_NE(rawcompanion::FilterBaseOf(host, effect).status, 0) << "and says why";
    }
    gProbe = nullptr;
  }
  EXPECT_TRUE(DocumentedStatus(rawcompanion::FilterBaseOf(host, effect).status))
      << rawcompanion::FilterBaseOf(host, effect).status;
  if (source != nullptr) {
    EXPECT_TRUE(PaddingIntact(host, source)) << "a write past a row";
  }
  if (result != nullptr) {
    EXPECT_TRUE(PaddingIntact(host, result));
  }
  const int64_t counted = host.AllocationsCounted();
  host.RefuseAllocation(0);
  host.Unlock(result);
  host.Unlock(source);
  host.Unlock(effect);
  host.RunPending();
  return counted;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  Host host;
  rawcompanion::Register(host);
  rawfx_test::PluginModuleOnce().Start(host);
  for (const char* name : ClassNames()) {
    REALobject effect = host.New(name);
    for (Form form : kForms) {
      if (!Declares(host, effect, name, form)) continue;
      for (int32_t format : {rawcompanion::kRGBA8, rawcompanion::kRGB16}) {
        for (bool masked : {false, true}) cases.push_back({name, form, format, masked});
      }
    }
    host.Unlock(effect);
  }
  return cases;
}

TEST(FaultInjection, EveryRefusalEndsCleanly) {
  const std::vector<Case> cases = AllCases();
  // Four cases (two formats, with and without a mask) for each form a class's record declares.
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    size_t forms = 0;
    for (Form form : kForms) forms += DeclaresForm(*record, form) ? 1 : 0;
    const auto own = std::count_if(cases.begin(), cases.end(),
                                   [&](const Case& c) { return c.name == record->name; });
    EXPECT_EQ(static_cast<size_t>(own), forms * 4) << record->name;
  }
  int64_t refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    int64_t steps = 0;
    {
      Host host;
      rawcompanion::Register(host);
      rawfx_test::PluginModuleOnce().Start(host);
      steps = Scenario(host, c, 0);
      ASSERT_TRUE(host.Balanced());
    }
    ASSERT_GE(steps, 3) << "the instance, the source and its pixels at least";
    for (int64_t n = 1; n <= steps; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(steps));
      Host host;
      rawcompanion::Register(host);
      rawfx_test::PluginModuleOnce().Start(host);
      Scenario(host, c, n);
      EXPECT_EQ(host.LiveObjects(), 0) << "objects left alive";
      EXPECT_EQ(host.LiveReferences(), 0) << "references left held";
      ++refusals;
      if (HasFailure()) return;
    }
  }
  RecordProperty("refusals", static_cast<int>(refusals));
  std::printf(
      "fault injection: %zu scenarios, %lld refusals (%lld inside an operation, %lld failed "
      "completions)\n",
      cases.size(), static_cast<long long>(refusals), static_cast<long long>(gInsideOperations),
      static_cast<long long>(gFailedCompletions));
}

// The counter itself: off by default, one refusal per setting, nil from each kind of creation.
TEST(FaultInjection, HostRefusesTheNthAllocation) {
  Host host;
  rawcompanion::Register(host);
  host.RefuseAllocation(0);
  REALobject block = host.NewMemoryBlock(16);
  ASSERT_NE(block, nullptr);
  host.RefuseAllocation(2);
  REALobject first = host.NewUInt8Array({1, 2, 3});
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(host.NewMemoryBlock(8), nullptr);
  REALobject third = rawcompanion::NewColor8(host, 1, 2, 3);
  EXPECT_NE(third, nullptr) << "one refusal per setting";
  EXPECT_EQ(host.AllocationsCounted(), 3);
  host.RefuseAllocation(2);  // the bitmap's object is made, its pixels are refused
  EXPECT_EQ(rawcompanion::NewRawBitmap(host, 4, 4, rawcompanion::kRGBA8), nullptr);
  host.RefuseAllocation(1);
  EXPECT_EQ(rawcompanion::NewMask(host, nullptr), nullptr);
  host.RefuseAllocation(0);
  for (REALobject o : {block, first, third}) host.Unlock(o);
  EXPECT_TRUE(host.Balanced());
}

}  // namespace
