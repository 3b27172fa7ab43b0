// Many asynchronous runs of every class that has them in flight at once on one host, a
// third of them cancelled when their progress reaches a random row. Each completed result
// must equal the synchronous one; each cancelled result must hold, row by row, either the
// synchronous row or what a row never reached holds (zero in a new bitmap, the source in
// place). Run under ThreadSanitizer by the tsan preset; it stops after a fixed time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect_cases.h"
#include "support/plugin_fixture.h"

namespace {

using namespace robust_test;

constexpr auto kDuration = std::chrono::seconds(3);
constexpr int kRunsPerClass = 12;  // in flight at once, per class and round

struct AsyncRun {
  std::string name;
  Form form = Form::kApplyAsync;
  REALobject effect = nullptr;
  REALobject source = nullptr;
  std::vector<uint8_t> original, expected;
  int32_t rowBytes = 0, height = 0;
  double cancelAt = 2.0;  // progress at which to cancel; above 1: never
  bool cancelSent = false;
  int calls = 0;
  int32_t outcome = -1;
  std::vector<uint8_t> result;
  bool resultOnMain = false;
};

// Every run has an instance of its own, so the instance finds the run.
std::map<REALobject, AsyncRun*> gRuns;

void OnComplete(REALobject /*target*/, REALobject effect, REALobject result, int32_t outcome) {
  AsyncRun* run = gRuns.at(effect);
  ++run->calls;
  run->outcome = outcome;
  run->resultOnMain = Host::Current().OnMainThread();
  if (result != nullptr) run->result = PixelRows(Host::Current(), result);
}

class AsyncStress : public rawfx_test::PluginTest {
 protected:
  // A run of `name` on a new instance and source, with its synchronous result computed first
  // on a copy of the same source.
  std::unique_ptr<AsyncRun> Prepare(const std::string& name, std::mt19937& rng) {
    auto run = std::make_unique<AsyncRun>();
    run->name = name;
    run->effect = host.New(name);
    SetParameters(host, run->effect, name, static_cast<int>(rng() % 16));
    const bool inPlace = Declares(host, run->effect, name, Form::kApplyInPlaceAsync) && rng() % 2;
    run->form = inPlace ? Form::kApplyInPlaceAsync : Form::kApplyAsync;
    const int32_t formats[] = {rawcompanion::kRGBA8, rawcompanion::kBGR8, rawcompanion::kGray8,
                               rawcompanion::kRGBA16, rawcompanion::kGrayAlpha16};
    const int32_t format = formats[rng() % std::size(formats)];
    const int32_t width = 8 + static_cast<int32_t>(rng() % 56);
    run->height = 8 + static_cast<int32_t>(rng() % 120);
    if (rng() % 3 == 0) {
      REALobject maskBitmap = RandomBitmap(host, width, run->height, rawcompanion::kGray8, 0,
                                           static_cast<uint32_t>(rng()));
      REALobject mask = rawcompanion::NewMask(host, maskBitmap);
      host.Set<REALobject>(run->effect, "Mask", mask);
      host.Unlock(mask);
      host.Unlock(maskBitmap);
    }
    run->source = RandomBitmap(host, width, run->height, format, 0, static_cast<uint32_t>(rng()));
    run->original = PixelRows(host, run->source);
    run->rowBytes = width * rawcompanion::FindFormat(format)->pixelBytes;
    REALobject copy = CopyOf(host, run->source);
    REALobject made =
        RunSync(host, run->effect, name, inPlace ? Form::kApplyInPlace : Form::kApply, copy);
    run->expected = PixelRows(host, inPlace ? copy : made);
    host.Unlock(made);
    host.Unlock(copy);
    if (rng() % 3 == 0) run->cancelAt = std::uniform_real_distribution<double>(0, 1)(rng);
    return run;
  }

  // Row by row: the synchronous row, or what a row never reached holds.
  static bool CleanStop(const AsyncRun& run) {
    const bool inPlace = InPlace(run.form);
    for (int32_t y = 0; y < run.height; ++y) {
      const size_t at = static_cast<size_t>(y) * run.rowBytes;
      const uint8_t* got = run.result.data() + at;
      if (std::memcmp(got, run.expected.data() + at, run.rowBytes) == 0) continue;
      if (inPlace && std::memcmp(got, run.original.data() + at, run.rowBytes) == 0) continue;
      if (!inPlace) {
        bool zero = true;
        for (int32_t i = 0; i < run.rowBytes; ++i) zero = zero && got[i] == 0;
        if (zero) continue;
      }
      return false;
    }
    return true;
  }
};

TEST_F(AsyncStress, ManyRunsInFlightWithCancellation) {
  std::mt19937 rng(2026);
  std::vector<std::string> classes;
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    REALobject effect = host.New(record->name);
    const bool async = Declares(host, effect, record->name, Form::kApplyAsync);
    EXPECT_EQ(async, DeclaresForm(*record, Form::kApplyAsync))
        << record->name << ": the host's ApplyAsync differs from the class record's";
    if (async) classes.push_back(record->name);
    host.Unlock(effect);
  }
  ASSERT_FALSE(classes.empty()) << "no registered class runs asynchronously";

  int rounds = 0, total = 0, completed = 0, cancelled = 0, partial = 0, maxInFlight = 0;
  const auto start = std::chrono::steady_clock::now();
  while (rounds < 2 || std::chrono::steady_clock::now() - start < kDuration) {
    ++rounds;
    rawcompanion::SetThreadCount(1 + rounds % 4);
    std::vector<std::unique_ptr<AsyncRun>> runs;
    for (const std::string& name : classes) {
      for (int i = 0; i < kRunsPerClass; ++i) runs.push_back(Prepare(name, rng));
    }
    for (auto& run : runs) gRuns[run->effect] = run.get();
    for (auto& run : runs) {
      StartAsync(host, run->effect, run->form, run->source, run->effect, &OnComplete);
      ASSERT_TRUE(host.Get<bool>(run->effect, "Busy")) << run->name;
    }
    int inFlight = 0;
    for (auto& run : runs) inFlight += host.Get<bool>(run->effect, "Busy") ? 1 : 0;
    maxInFlight = std::max(maxInFlight, inFlight);
    // The main thread's loop: deliver completions, cancel each run at its row.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      host.RunPending();
      bool pending = false;
      for (auto& run : runs) {
        if (run->calls > 0) continue;
        pending = true;
        if (!run->cancelSent && host.Get<double>(run->effect, "Progress") >= run->cancelAt) {
          host.Call<void>(run->effect, "Cancel()");
          run->cancelSent = true;
        }
      }
      if (!pending) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "completions missing";
      std::this_thread::yield();
    }
    for (auto& run : runs) {
      SCOPED_TRACE(run->name + " " + FormName(run->form));
      EXPECT_EQ(run->calls, 1);
      EXPECT_TRUE(run->resultOnMain);
      EXPECT_FALSE(host.Get<bool>(run->effect, "Busy"));
      ++total;
      if (run->outcome == rawfx::kCompleted) {
        ++completed;
        EXPECT_EQ(run->result, run->expected) << "a completed run differs from the synchronous";
      } else {
        ASSERT_EQ(run->outcome, rawfx::kCancelled);
        EXPECT_TRUE(run->cancelSent) << "cancelled without a Cancel";
        ++cancelled;
        if (run->result != run->expected) ++partial;
        EXPECT_TRUE(CleanStop(*run)) << "a cancelled run left a row half done or wrong";
      }
      host.Unlock(run->source);
      host.Unlock(run->effect);
    }
    gRuns.clear();
    ASSERT_EQ(host.LiveObjects(), 0);
  }
  rawcompanion::SetThreadCount(0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("runs", total);
  RecordProperty("cancelled", cancelled);
  std::printf(
      "async stress: %d rounds, %d runs (%d completed, %d cancelled, %d of them part way), up to "
      "%d in flight, %.1f s\n",
      rounds, total, completed, cancelled, partial, maxInFlight, seconds);
  EXPECT_GT(partial, 0) << "no run was stopped part way by its Cancel";
}

}  // namespace
