/*
 * Drives the engine's background runs from start to delivery and checks what reaches the caller. A
 * test puts a zeroed job on the heap, hands it to an async entry point together with plain
 * callback functions, then pumps the host's event loop until they have reported into one shared
 * Delivery. The fixture sets up that record, an effect and a target object before each test.
 * Waiting goes by the counts in the record, so a test that starts a second run has to reset it
 * first.
 */
#include <cstdlib>
#include <cstring>
#include <random>

#include "companion_fixture.h"
#include "framework/lookup_job.h"
#include "probe_worker.h"

namespace companion_test {
namespace {

using rawfx::FilterBase;
using rawfx::FilterJob;

// What the completion method and the cleanup saw, in the order they ran.
struct Delivery {
  int completions = 0;
  int cleanups = 0;
  // Shared counter that both callbacks advance; the first to run gets 1, the second 2, and
  // comparing the two positions proves the sequence.
  int order = 0;
  int completionAt = 0;
  int cleanupAt = 0;
  bool onMainThread = false;
  REALobject target = nullptr;
  REALobject effect = nullptr;
  // Kept for comparing identity only; after the call the object may be gone, so its pixels are
  // read from resultBytes.
  REALobject result = nullptr;
  int32_t outcome = -1;
  std::vector<uint8_t> resultBytes;  // the result is lent for the call only
  int32_t rowsDoneAtCleanup = -1;
};
// The callbacks are plain function pointers with no context argument, so they reach the running
// test through these two globals.
Delivery* gDelivery = nullptr;
rawhost::Host* gHost = nullptr;

void OnComplete(REALobject target, REALobject effect, REALobject result, int32_t outcome) {
  Delivery& d = *gDelivery;
  ++d.completions;
  d.completionAt = ++d.order;
  d.onMainThread = gHost->OnMainThread();
  d.target = target;
  d.effect = effect;
  d.result = result;
  d.outcome = outcome;
  // A failed run delivers no result; resultBytes then stays empty.
  if (result != nullptr) {
    const auto& r = rawcompanion::RecordOf(*gHost, result);
    // Copies whole rows, padding included: rowBytes x height bytes.
    d.resultBytes.assign(r.pixels, r.pixels + static_cast<size_t>(r.rowBytes) * r.height);
  }
}

// Reads the job but must not free it.
uint8_t OnCleanup(REALobject, FilterJob* job) {
  Delivery& d = *gDelivery;
  ++d.cleanups;
  d.cleanupAt = ++d.order;
  d.rowsDoneAtCleanup = job->rowsDone;  // the record is still the engine's to free
  return 1;
}

void* CompletionPtr() { return reinterpret_cast<void*>(&OnComplete); }

class AsyncTest : public CompanionTest {
 protected:
  // The base fixture has to come first, because the objects below are made on its host.
  void SetUp() override {
    CompanionTest::SetUp();
    gDelivery = &delivery;
    gHost = &host;
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    target = rawcompanion::NewColor8(host, 0, 0, 0);
  }
  // Objects are unlocked while the host is still up, and gDelivery is cleared last, so a callback
  // that runs during the base teardown still finds its record.
  void TearDown() override {
    host.Unlock(target);
    host.Unlock(effect);
    CompanionTest::TearDown();
    gDelivery = nullptr;
  }

  // One completion plus one cleanup makes two. The sum alone can't tell them apart, so tests that
  // care check each counter. It gives up after 20 seconds and returns false.
  bool Delivered() {
    return host.RunUntil([&] { return delivery.completions + delivery.cleanups >= 2; },
                         std::chrono::seconds(20));
  }

  // Memory from calloc starts as zero bytes and no constructor runs, so a job type must be valid
  // in that state. The tests never free it: once passed to a run, the job belongs to the engine.
  template <class Job>
  static Job* NewJob() {
    return static_cast<Job*>(std::calloc(1, sizeof(Job)));
  }

  Delivery delivery;
  REALobject effect = nullptr;
  FilterBase* base = nullptr;
  REALobject target = nullptr;
  std::mt19937 rng{11};
};

TEST_F(AsyncTest, CompletionArrivesOnTheMainThreadAndReleasesEverything) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "new image");
    // Clears the counts of the previous pass; otherwise Delivered() would return at once.
    delivery = Delivery{};
    REALobject source = rawcompanion::NewRawBitmap(host, 7, 40, rawcompanion::kRGB8);
    Randomise(source, rng);
    // Taken before the run, since the in-place pass overwrites the source.
    const std::vector<uint8_t> before = Bytes(source);
    REALobject maskBitmap = rawcompanion::NewRawBitmap(host, 7, 40, rawcompanion::kGray8);
    REALobject mask = rawcompanion::NewMask(host, maskBitmap);
    Probe probe(40);
    auto* job = NewJob<ProbeJob>();
    job->probe = &probe;
    if (inPlace) {
      base->engine->RunFilterInPlaceAsync(effect, base, source, &job->header, &ProbeRows,
                                          &ProbeRowsMasked, &Record(source), mask, 2, 5, target,
                                          CompletionPtr(), &OnCleanup);
    } else {
      base->engine->RunFilterAsync(effect, base, source, &job->header, &ProbeRows, &ProbeRowsMasked,
                                   &Record(source), mask, 2, 5, 1, target, CompletionPtr(),
                                   &OnCleanup);
    }
    // Until the completion has run, the run holds the instance, source, mask and target.
    EXPECT_TRUE(host.Get<bool>(effect, "Busy"));
    // Two references each: the test's own and the one held by the run.
    for (REALobject held : {effect, source, mask, target}) EXPECT_EQ(host.RefCount(held), 2);
    EXPECT_EQ(delivery.completions, 0) << "nothing is delivered outside the event loop";
    ASSERT_TRUE(Delivered());
    EXPECT_TRUE(delivery.onMainThread);
    EXPECT_EQ(delivery.completions, 1);
    EXPECT_EQ(delivery.cleanups, 1);
    // The order matters because cleanup is the last moment at which the job's data is needed.
    EXPECT_LT(delivery.completionAt, delivery.cleanupAt) << "completion, then cleanup";
    EXPECT_EQ(delivery.rowsDoneAtCleanup, 40);
    EXPECT_EQ(delivery.outcome, rawfx::kCompleted);
    EXPECT_EQ(delivery.target, target);
    EXPECT_EQ(delivery.effect, effect);
    if (inPlace) {
      EXPECT_EQ(delivery.result, source);
    } else {
      EXPECT_NE(delivery.result, source);
    }
    ASSERT_EQ(delivery.resultBytes.size(), before.size());
    // The probe inverts each byte. The cast is needed because ~ works on int: for 0x0F it gives
    // 0xFFFFFFF0, which the cast cuts to 0xF0.
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(delivery.resultBytes[i], uint8_t(~before[i])) << i;
    }
    EXPECT_GT(probe.maskedCalls.load(), 0);
    EXPECT_FALSE(host.Get<bool>(effect, "Busy"));
    EXPECT_EQ(host.Get<double>(effect, "Progress"), 1.0);
    // Back to the test's own reference, so the run has dropped what it took.
    for (REALobject held : {effect, source, mask, target}) EXPECT_EQ(host.RefCount(held), 1);
    for (REALobject o : {mask, maskBitmap, source}) host.Unlock(o);
  }
}

// The caller may let go of everything at once: the run's references keep it all alive, and
// the completion releases the last of them.
TEST_F(AsyncTest, RunOutlivesTheCallersReferences) {
  // Uses its own effect, as the fixture's is unlocked again in TearDown and can't be given up
  // here.
  REALobject ownEffect = host.New("MPImageFilterRaw");
  FilterBase* ownBase = &rawcompanion::FilterBaseOf(host, ownEffect);
  REALobject source = rawcompanion::NewRawBitmap(host, 300, 300, rawcompanion::kRGBA8);
  Probe probe(300);
  auto* job = NewJob<ProbeJob>();
  job->probe = &probe;
  ownBase->engine->RunFilterAsync(ownEffect, ownBase, source, &job->header, &ProbeRows,
                                  &ProbeRowsMasked, &Record(source), nullptr, 2, 5, 1, nullptr,
                                  CompletionPtr(), &OnCleanup);
  // From here the pointers must not be used by the test: only the run keeps these objects alive.
  host.Unlock(source);
  host.Unlock(ownEffect);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(delivery.outcome, rawfx::kCompleted);
  EXPECT_EQ(delivery.target, nullptr);
  EXPECT_EQ(host.LiveObjects(), 2) << "only the fixture's effect and target are left";
}

TEST_F(AsyncTest, NilCompleteMethodStillCleansUp) {
  REALobject source = rawcompanion::NewRawBitmap(host, 3, 3, rawcompanion::kGray16);
  Probe probe(3);
  auto* job = NewJob<ProbeJob>();
  job->probe = &probe;
  base->engine->RunFilterInPlaceAsync(effect, base, source, &job->header, &ProbeRows,
                                      &ProbeRowsMasked, &Record(source), nullptr, 2, 6, target,
                                      nullptr, &OnCleanup);
  // Delivered() would wait in vain here, as only the cleanup is counted, so the test waits for
  // that alone.
  ASSERT_TRUE(host.RunUntil([&] { return delivery.cleanups == 1; }));
  EXPECT_EQ(delivery.completions, 0);
  host.Unlock(source);
}

TEST_F(AsyncTest, TableRunsDeliverTheSameImageAsSynchronousOnes) {
  REALobject source = rawcompanion::NewRawBitmap(host, 33, 17, rawcompanion::kBGRA16);
  Randomise(source, rng);
  std::vector<uint16_t> wide(65536);
  // An inverting table with one entry per 16-bit value: 0 maps to 65535 and 65535 to 0.
  for (size_t v = 0; v < wide.size(); ++v) wide[v] = static_cast<uint16_t>(65535 - v);
  // Operations are looked up by number and come back as an untyped function, so each cast must
  // name the type that belongs to its number.
  auto apply =
      reinterpret_cast<rawfx::TableApplyFn>(base->engine->LookupOperation(rawfx::kTableApply));
  auto applyAsync = reinterpret_cast<rawfx::TableApplyAsyncFn>(
      base->engine->LookupOperation(rawfx::kTableApplyAsync));
  auto inPlaceAsync = reinterpret_cast<rawfx::TableApplyInPlaceAsyncFn>(
      base->engine->LookupOperation(rawfx::kTableApplyInPlaceAsync));
  // This job can live on the stack because the call returns the finished image. The async jobs
  // below outlive their call and need the heap.
  rawfx::LookupTablesJob syncJob{};
  syncJob.redTable = syncJob.greenTable = syncJob.blueTable = wide.data();
  syncJob.wideTables = 1;
  REALobject expected = apply(base, source, nullptr, &syncJob.header, 7, 1);
  ASSERT_NE(expected, nullptr);
  const std::vector<uint8_t> want = Bytes(expected);

  // The job only points at the table. The vector stays owned by the test and must live until the
  // run has delivered.
  auto* job = NewJob<rawfx::LookupTablesJob>();
  job->redTable = job->greenTable = job->blueTable = wide.data();
  job->wideTables = 1;
  applyAsync(effect, base, source, nullptr, &job->header, 7, 1, target, CompletionPtr(),
             &OnCleanup);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(delivery.outcome, rawfx::kCompleted);
  EXPECT_EQ(delivery.resultBytes, want);

  // Without this reset the counts would still be 2 and the next wait would end before the second
  // run did.
  delivery = Delivery{};
  job = NewJob<rawfx::LookupTablesJob>();
  job->redTable = job->greenTable = job->blueTable = wide.data();
  job->wideTables = 1;
  // Comes last because it overwrites the source that both earlier runs read.
  inPlaceAsync(effect, base, source, nullptr, &job->header, 7, target, CompletionPtr(), &OnCleanup);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(delivery.result, source);
  EXPECT_EQ(Bytes(source), want);
  host.Unlock(expected);
  host.Unlock(source);
}

// No status code covers a destination that cannot be made; the completion reports it.
TEST_F(AsyncTest, DestinationThatCannotBeMadeFailsTheRun) {
  REALobject source = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kRGBA8);
  // A copy of the record with a false width; the bitmap itself stays a valid 2 x 2 image. The
  // width is one past the largest side, so no destination of that size can be made.
  rawfx::RawBitmapRecord tooWide = Record(source);
  tooWide.width = rawcompanion::kMaxBitmapSide + 1;
  Probe probe(2);
  auto* job = NewJob<ProbeJob>();
  job->probe = &probe;
  // Set to a known value so the check at the end can show that the failed run left it alone.
  base->status = 0;
  base->engine->RunFilterAsync(effect, base, source, &job->header, &ProbeRows, &ProbeRowsMasked,
                               &tooWide, nullptr, 2, 5, 1, target, CompletionPtr(), &OnCleanup);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(delivery.outcome, rawfx::kFailed);
  EXPECT_EQ(delivery.result, nullptr);
  EXPECT_EQ(probe.plainCalls.load(), 0);
  EXPECT_EQ(base->status, 0);
  host.Unlock(source);
}

// Cancel() while two ranges are on their first row: each finishes that row and stops, the
// ranges not yet started are skipped, and the completion says so.
TEST_F(AsyncTest, CancelStopsTheRunningRowsAndSkipsTheRest) {
  // With exactly two threads, two ranges can be under way at once and the counts below are fixed.
  ThreadCountScope scope(2);
  REALobject source = rawcompanion::NewRawBitmap(host, 8, 100, rawcompanion::kGray8);
  Probe probe(100);
  // The closed gate holds each worker inside its first row until the test opens it.
  probe.gateOpen = false;
  auto* job = NewJob<ProbeJob>();
  job->probe = &probe;
  base->engine->RunFilterAsync(effect, base, source, &job->header, &ProbeRows, &ProbeRowsMasked,
                               &Record(source), nullptr, 2, 5, 1, target, CompletionPtr(),
                               &OnCleanup);
  // Polls for up to about 10 seconds instead of waiting forever if a worker never starts.
  for (int i = 0; i < 10000 && probe.entered.load() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(probe.entered.load(), 2) << "both pool threads are on a range";
  EXPECT_TRUE(host.Get<bool>(effect, "Busy"));
  EXPECT_EQ(host.Get<double>(effect, "Progress"), 0.0);
  // Cancel has to come before the gate opens; the other way round, the workers could finish more
  // rows first.
  host.Call<void>(effect, "Cancel()");
  probe.gateOpen = true;
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(delivery.outcome, rawfx::kCancelled);
  EXPECT_EQ(delivery.rowsDoneAtCleanup, 2);
  // Two finished rows out of 100.
  EXPECT_EQ(host.Get<double>(effect, "Progress"), 0.02);
  // The source was left zero-filled, so an inverted row is all 0xFF and an untouched one is
  // uniform too. A row with mixed bytes would mean a worker stopped partway through.
  int rowsWritten = 0;
  for (int32_t y = 0; y < 100; ++y) {
    // 8 grey pixels of one byte each, so rows start 8 bytes apart.
    const uint8_t* row = delivery.resultBytes.data() + 8 * y;
    rowsWritten += row[0] == 0xFF ? 1 : 0;
    EXPECT_EQ(std::count(row, row + 8, row[0]), 8) << "whole rows only";
  }
  EXPECT_EQ(rowsWritten, 2);
  EXPECT_EQ(probe.entered.load(), 2) << "no range started after the cancel";
  host.Unlock(source);
}

}  // namespace
}  // namespace companion_test
