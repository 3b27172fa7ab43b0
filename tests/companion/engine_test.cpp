/*
 * Drives the filter engine through its own entry points and checks the row ranges, job headers,
 * results and statuses it produces. Most tests build a random source bitmap, attach a Probe or
 * other small worker to a job, run it, and then compare the destination bytes with the inverted
 * source and the recorded row ranges with an exact partition. The job header carries the state
 * between engine and worker: the engine hands it to the worker through a RowRange, and the worker
 * finds its own data behind it. EngineTest supplies the effect, whose FilterBase holds the engine
 * pointer and the status. Objects a test creates must be unlocked by that test, because several
 * checks compare the host's live counts.
 */
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "companion/thread_pool.h"
#include "companion_fixture.h"
#include "framework/lookup_job.h"
#include "probe_worker.h"

namespace companion_test {
namespace {

using rawfx::FilterBase;
using rawfx::FilterJob;

// Every row in exactly one range, in order, sizes within one row of each other.
void ExpectPartition(const std::vector<std::pair<int32_t, int32_t>>& given, int32_t height) {
  // Workers append their ranges in whatever order they start, so a sorted copy is needed before
  // neighbours can be compared.
  auto ranges = given;
  std::sort(ranges.begin(), ranges.end());
  int32_t next = 0;
  int32_t smallest = INT32_MAX, largest = 0;
  for (const auto& [first, end] : ranges) {
    // One equality catches both faults: a gap makes first larger than next, an overlap makes it
    // smaller.
    EXPECT_EQ(first, next);
    EXPECT_GT(end, first) << "no empty range";
    smallest = std::min(smallest, end - first);
    largest = std::max(largest, end - first);
    next = end;
  }
  // Catches missing rows at the end. With no ranges next is still 0, so an empty list passes only
  // for height 0.
  EXPECT_EQ(next, height);
  if (!ranges.empty()) {
    EXPECT_LE(largest - smallest, 1);
  }
}

TEST(RowSplit, RangesCoverEveryRowExactlyOnce) {
  struct Case {
    int32_t height, count;
    size_t expected;
  };
  // The count is capped by the rows, so 1 row in 8 gives one range, and a zero on either side
  // gives none. An uneven split spreads the remainder: 1000 rows in 60 leaves 40 over 60 x 16, so
  // 40 ranges have 17 rows and 20 have 16.
  const Case cases[] = {{1, 1, 1},      {1, 8, 1}, {7, 3, 3}, {64, 64, 64},
                        {1000, 60, 60}, {5, 0, 0}, {0, 4, 0}, {65536, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " rows in " << c.count);
    FilterJob job{};
    const auto ranges = rawcompanion::SplitRows(&job, c.height, c.count);
    EXPECT_EQ(ranges.size(), c.expected);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const auto& r : ranges) {
      EXPECT_EQ(r.job, &job);
      EXPECT_EQ(r.finished, 0);
      pairs.emplace_back(r.firstRow, r.endRow);
    }
    // The case of 5 rows in 0 ranges cannot be a partition, since nothing would reach row 5, so
    // only its size is checked.
    if (c.expected > 0) ExpectPartition(pairs, c.height);
  }
  // A second argument of 1 keeps the image in one piece, while 8 cuts 1000 rows into 64 ranges,
  // far more than 8. Few rows cap the result: 3 rows give 3 ranges.
  EXPECT_EQ(rawcompanion::RangeCountFor(1000, 1), 1);
  EXPECT_EQ(rawcompanion::RangeCountFor(3, 8), 3);
  EXPECT_EQ(rawcompanion::RangeCountFor(1000, 8), 64);
  EXPECT_EQ(rawcompanion::RangeCountFor(0, 8), 0);
}

// RunRows, as the background mask calls it: the caller filled the header.
TEST(RunRows, EveryRowRunsOnceOnAnyThreadCount) {
  for (int threads : {1, 2, 3, 15}) {
    // Constructed inside the loop so that the default thread count is back before the next value
    // is set.
    ThreadCountScope scope(threads);
    for (int32_t height : {1, 2, 5, 64, 1001}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << height << " rows");
      // Source bytes of 0x0F invert to 0xF0, while the destination starts at zero, so a skipped
      // row cannot look like a written one.
      std::vector<uint8_t> src(static_cast<size_t>(height) * 3, 0x0F), dst(src.size());
      Probe probe(height);
      ProbeJob job{};
      job.probe = &probe;
      job.header.width = 3;
      job.header.height = height;
      job.header.srcPixels = src.data();
      job.header.dstPixels = dst.data();
      job.header.srcRowBytes = job.header.dstRowBytes = 3;
      job.header.srcPixelBytes = job.header.dstPixelBytes = 1;
      // A bare zeroed base without an effect object is enough here, and its status must still be 0
      // after the run.
      FilterBase base{};
      rawcompanion::Engine().RunRows(&base, &job.header, &ProbeRows, rawfx::engine::kRunModeRows);
      EXPECT_EQ(job.header.rowsDone, height);
      for (const auto& hit : probe.hits) ASSERT_EQ(hit.load(), 1);
      ExpectPartition(probe.ranges, height);
      // A row is 3 bytes with no padding, so a full run leaves 0xF0 in every byte of dst.
      EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xF0), static_cast<std::ptrdiff_t>(dst.size()));
      EXPECT_EQ(base.status, 0);
    }
  }
}

// Gives a test one effect with its FilterBase. The effect is made after the parent's SetUp and
// released before its TearDown, because both steps use the host.
class EngineTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    effect = host.New("MPImageFilterRaw");
    base = &rawcompanion::FilterBaseOf(host, effect);
    // 77 is none of the statuses expected from the engine in these tests, so a stray write on a
    // successful run shows up.
    base->status = 77;  // the engine never clears a status
  }
  void TearDown() override {
    host.Unlock(effect);
    CompanionTest::TearDown();
  }

  // The caller owns the returned reference and must unlock it. A rowBytes of 0 leaves the row
  // length to NewRawBitmap.
  REALobject Source(int32_t width, int32_t height, int32_t format, int32_t rowBytes = 0) {
    REALobject bitmap = rawcompanion::NewRawBitmap(host, width, height, format, rowBytes);
    Randomise(bitmap, rng);
    return bitmap;
  }

  REALobject effect = nullptr;
  FilterBase* base = nullptr;
  // The fixed seed makes a failure repeatable, and each test has its own fixture object, so the
  // order of tests does not change the pixels.
  std::mt19937 rng{7};
};

TEST_F(EngineTest, RunFilterFillsTheHeaderAndReturnsANewBitmap) {
  // Five pixels of 4 bytes fill 20 of the 24 bytes in a row. The padding shows that the result
  // gets its own packed row length instead of copying the source's.
  REALobject source = Source(5, 7, rawcompanion::kBGRA8, 24);
  auto& src = Record(source);
  Probe probe(7);
  ProbeJob job;
  std::memset(&job, 0xAB, sizeof job);  // the engine must overwrite every header field
  // Has to follow the fill above, which would otherwise overwrite the pointer the worker depends
  // on.
  job.probe = &probe;
  REALobject result =
      base->engine->RunFilter(base, &job.header, &ProbeRows, &ProbeRowsMasked, &src, nullptr,
                              rawfx::engine::kRunModeFilter, rawfx::engine::kJobKindPixels8, 1);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(host.RefCount(result), 1) << "one reference, the caller's";
  auto& dst = Record(result);
  EXPECT_EQ(dst.width, 5);
  EXPECT_EQ(dst.height, 7);
  EXPECT_EQ(dst.format, rawcompanion::kBGRA8);
  EXPECT_EQ(dst.rowBytes, 20);
  const FilterJob& h = job.header;
  EXPECT_EQ(h.width, 5);
  EXPECT_EQ(h.height, 7);
  EXPECT_EQ(h.rowsDone, 7);
  EXPECT_EQ(h.srcPixels, src.pixels);
  EXPECT_EQ(h.dstPixels, dst.pixels);
  // This byte held 0xAB before the call, which would have read as a cancellation already
  // requested.
  EXPECT_EQ(h.cancelled, 0);
  EXPECT_EQ(h.srcRowBytes, 24);
  EXPECT_EQ(h.dstRowBytes, 20);
  EXPECT_EQ(h.srcPixelBytes, 4);
  EXPECT_EQ(h.dstPixelBytes, 4);
  EXPECT_EQ(h.srcBitmap, &src);
  EXPECT_EQ(h.dstBitmap, &dst);
  EXPECT_EQ(h.maskReader, nullptr);
  EXPECT_GT(probe.plainCalls.load(), 0);
  EXPECT_EQ(probe.maskedCalls.load(), 0) << "no mask: the plain worker";
  for (int32_t y = 0; y < 7; ++y) {
    // The cast is needed because ~ promotes to int: ~0x0F is -16, and only the cast turns it into
    // 0xF0.
    for (int32_t i = 0; i < 20; ++i) ASSERT_EQ(Row(result, y)[i], uint8_t(~Row(source, y)[i]));
  }
  EXPECT_EQ(base->status, 77);
  host.Unlock(result);
  host.Unlock(source);
}

TEST_F(EngineTest, AMaskSelectsTheMaskedWorkerWithItsReader) {
  REALobject source = Source(4, 30, rawcompanion::kRGB16);
  REALobject maskBitmap = rawcompanion::NewRawBitmap(host, 2, 2, rawcompanion::kGray8);
  REALobject mask = rawcompanion::NewMask(host, maskBitmap);
  Probe probe(30);
  ProbeJob job{};
  job.probe = &probe;
  REALobject result = base->engine->RunFilter(base, &job.header, &ProbeRows, &ProbeRowsMasked,
                                              &Record(source), mask, 2, 6, 1);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(job.header.maskReader, &rawcompanion::MaskReaderOf(host, mask));
  // Both probe workers write the same bytes, so the call counters are the only evidence of which
  // one ran.
  EXPECT_EQ(probe.plainCalls.load(), 0);
  EXPECT_GT(probe.maskedCalls.load(), 0);
  for (const auto& hit : probe.hits) EXPECT_EQ(hit.load(), 1);
  ExpectPartition(probe.ranges, 30);
  for (REALobject o : {result, mask, maskBitmap, source}) host.Unlock(o);
}

TEST_F(EngineTest, InPlaceRunsRewriteTheSource) {
  // Six pixels of 2 bytes use 12 of the 16 bytes in a row, which leaves 4 padding bytes to watch.
  REALobject source = Source(6, 9, rawcompanion::kGrayAlpha8, 16);
  // The run overwrites the source, so its bytes must be copied first.
  const std::vector<uint8_t> before = Bytes(source);
  const int64_t objects = host.LiveObjects();
  Probe probe(9);
  ProbeJob job{};
  job.probe = &probe;
  base->engine->RunFilterInPlace(base, &job.header, &ProbeRows, &ProbeRowsMasked, &Record(source),
                                 nullptr, 2, 5);
  EXPECT_EQ(host.LiveObjects(), objects) << "no destination is made";
  EXPECT_EQ(job.header.dstPixels, job.header.srcPixels);
  EXPECT_EQ(job.header.dstBitmap, &Record(source));
  EXPECT_EQ(job.header.dstRowBytes, 16);
  const std::vector<uint8_t> after = Bytes(source);
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t i = 0; i < 16; ++i) {
      const size_t at = static_cast<size_t>(y) * 16 + i;
      // Padding bytes past the width are no pixel and stay as they were.
      EXPECT_EQ(after[at], i < 12 ? uint8_t(~before[at]) : before[at]);
    }
  }
  host.Unlock(source);
}

// A global, because the cleanup callback is a plain function pointer and cannot capture anything.
// It is not reset, so callers compare it with the value they read before the call.
std::atomic<int> gCleanups{0};
uint8_t CountCleanup(REALobject, FilterJob*) {
  ++gCleanups;
  return 1;
}

// Refusals: a status, no worker, no object, nothing held; an asynchronous job is disposed of.
TEST_F(EngineTest, RefusedRunsWriteTheirStatusAndRunNothing) {
  REALobject floats = Source(3, 3, rawcompanion::kRGBA32F);
  REALobject good = Source(3, 3, rawcompanion::kRGBA8);
  REALobject invalid = host.New("RawBitmap");  // no constructor method: not valid
  REALobject color = rawcompanion::NewColor8(host, 1, 2, 3);
  const rawfx::FilterEngine& e = *base->engine;
  // Lookup returns one generic function type. The cast must name the exact signature belonging to
  // that operation number, since calling through another type is undefined behaviour.
  const auto tableApply =
      reinterpret_cast<rawfx::TableApplyFn>(e.LookupOperation(rawfx::kTableApply));
  const auto tableInPlace =
      reinterpret_cast<rawfx::TableApplyInPlaceFn>(e.LookupOperation(rawfx::kTableApplyInPlace));
  const auto tableAsync =
      reinterpret_cast<rawfx::TableApplyAsyncFn>(e.LookupOperation(rawfx::kTableApplyAsync));
  uint8_t table[256] = {};

  enum Call { kFilter, kInPlace, kRows, kTable, kTableInPlace, kAsync, kTableAsync };
  struct Case {
    const char* what;
    Call call;
    REALobject source;
    REALobject mask;
    // False makes the loop pass a real mask together with a null masked worker.
    bool maskedWorker;
    int32_t status;
  };
  const Case cases[] = {
      {"float source", kFilter, floats, nullptr, true, 6},
      {"float source in place", kInPlace, floats, nullptr, true, 6},
      {"float source, rows", kRows, floats, nullptr, true, 6},
      {"float source, tables", kTable, floats, nullptr, true, 6},
      {"float source, tables in place", kTableInPlace, floats, nullptr, true, 6},
      {"float source, asynchronous", kAsync, floats, nullptr, true, 6},
      {"float source, asynchronous tables", kTableAsync, floats, nullptr, true, 6},
      {"nil source", kFilter, nullptr, nullptr, true, 4},
      {"nil source, tables", kTable, nullptr, nullptr, true, 4},
      {"nil source, asynchronous", kAsync, nullptr, nullptr, true, 4},
      {"invalid source", kFilter, invalid, nullptr, true, 4},
      {"invalid source, tables", kTableInPlace, invalid, nullptr, true, 4},
      {"a colour as source, tables", kTable, color, nullptr, true, 4},
      {"a colour as mask", kFilter, good, color, true, 4},
      {"a colour as mask, tables", kTable, good, color, true, 4},
      {"a mask but no masked worker", kInPlace, good, nullptr, false, 4},
  };
  REALobject maskBitmap = rawcompanion::NewRawBitmap(host, 1, 1, 0);
  REALobject realMask = rawcompanion::NewMask(host, maskBitmap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine does not clear a status, so a value left by the previous case could pass for this
    // one's.
    base->status = 0;
    Probe probe(3);
    // Both counts are taken after the shared objects exist, so any difference at the end of the
    // case comes from the refused call.
    const int64_t objects = host.LiveObjects();
    const int64_t references = host.LiveReferences();
    // Only a RawBitmap has a record to point at. For nil the record is null, and the colour is
    // used as a source only with the table calls, which take the object itself.
    rawfx::RawBitmapRecord* record =
        c.source != nullptr && host.IsA(c.source, "RawBitmap") ? &Record(c.source) : nullptr;
    REALobject mask = c.mask != nullptr ? c.mask : (c.maskedWorker ? nullptr : realMask);
    const rawfx::RowWorker masked = c.maskedWorker ? &ProbeRowsMasked : nullptr;
    REALobject result = nullptr;
    if (c.call == kAsync || c.call == kTableAsync) {
      const int cleanups = gCleanups.load();
      // As the library makes them: zero-filled from the heap, handed over to the engine.
      if (c.call == kAsync) {
        // Ownership passes with the call: the test keeps no pointer to this job and does not free
        // it.
        auto* job = static_cast<ProbeJob*>(std::calloc(1, sizeof(ProbeJob)));
        job->probe = &probe;
        e.RunFilterAsync(effect, base, c.source, &job->header, &ProbeRows, masked, record, mask, 2,
                         5, 1, nullptr, nullptr, &CountCleanup);
      } else {
        auto* job =
            static_cast<rawfx::ByteTablesJob*>(std::calloc(1, sizeof(rawfx::ByteTablesJob)));
        job->redTable = job->greenTable = job->blueTable = table;
        tableAsync(effect, base, c.source, mask, &job->header, 5, 1, nullptr, nullptr,
                   &CountCleanup);
      }
      EXPECT_EQ(gCleanups.load(), cleanups + 1) << "cleanup called once, before the return";
      EXPECT_EQ(host.RunPending(), 0u) << "no completion for a refused call";
    } else {
      ProbeJob job{};
      job.probe = &probe;
      rawfx::ByteTablesJob tables{};
      tables.redTable = tables.greenTable = tables.blueTable = table;
      switch (c.call) {
        case kFilter:
          result = e.RunFilter(base, &job.header, &ProbeRows, masked, record, mask, 2, 5, 1);
          break;
        case kInPlace:
          e.RunFilterInPlace(base, &job.header, &ProbeRows, masked, record, mask, 2, 5);
          break;
        case kRows:
          // RunRows takes the header as its caller filled it, so the height and the source bitmap
          // have to be set by hand for the format to be refused.
          job.header.height = 3;
          job.header.srcBitmap = record;
          e.RunRows(base, &job.header, &ProbeRows, 3);
          break;
        case kTable:
          result = tableApply(base, c.source, mask, &tables.header, 5, 1);
          break;
        // Only kTableInPlace arrives here, as the two asynchronous calls took the other branch.
        default:
          tableInPlace(base, c.source, mask, &tables.header, 5);
          break;
      }
    }
    EXPECT_EQ(base->status, c.status);
    EXPECT_EQ(result, nullptr);
    // Table calls are not connected to the probe, so for them the null result and the unchanged
    // object counts carry the check.
    EXPECT_EQ(probe.plainCalls.load() + probe.maskedCalls.load(), 0);
    EXPECT_EQ(host.LiveObjects(), objects);
    EXPECT_EQ(host.LiveReferences(), references);
  }
  FilterJob job{};
  EXPECT_EQ(
      e.RunFilter(base, nullptr, &ProbeRows, &ProbeRowsMasked, &Record(good), nullptr, 2, 5, 1),
      nullptr);
  EXPECT_EQ(base->status, 4) << "no job";
  base->status = 0;
  e.RunRows(base, &job, nullptr, 3);
  EXPECT_EQ(base->status, 4) << "no worker";
  for (REALobject o : {realMask, maskBitmap, floats, good, invalid, color}) host.Unlock(o);
}

TEST_F(EngineTest, LookupOperationGivesTheFourTableOperations) {
  const auto lookup = base->engine->LookupOperation;
  // 0 and 5 lie just outside the valid numbers 1 to 4, and -1 covers negative input.
  EXPECT_EQ(lookup(0), nullptr);
  EXPECT_EQ(lookup(5), nullptr);
  EXPECT_EQ(lookup(-1), nullptr);
  std::vector<rawfx::HostFunction> found;
  for (int32_t n = 1; n <= 4; ++n) {
    ASSERT_NE(lookup(n), nullptr) << n;
    found.push_back(lookup(n));
  }
  // std::unique only removes neighbouring duplicates, so equal pointers must be brought together
  // first.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(std::unique(found.begin(), found.end()), found.end()) << "four different functions";
  // Read through the host's property, this is the 77 that SetUp stored in the base, so the lookups
  // left the status alone.
  EXPECT_EQ(host.Get<int32_t>(effect, "Status"), 77);
  EXPECT_FALSE(host.Get<bool>(effect, "Busy"));
  EXPECT_EQ(host.Get<double>(effect, "Progress"), 0.0);
}

// A worker that sets `cancelled` stops every range at a row boundary: each row is written
// whole or not at all, and rowsDone counts exactly the rows written. A row never reached reads
// as zero, in a small result (from the heap) as in a large one (a mapping of its own, never
// cleared by the engine).
TEST_F(EngineTest, CancellingStopsAtARowBoundary) {
  // At 4 bytes a pixel and 512 rows, the results are 32 KiB and 2 MiB, one for each kind of
  // allocation.
  for (int32_t width : {16, 1024}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << width << " wide, " << threads << " threads");
      ThreadCountScope scope(threads);
      const int32_t bytes = width * 4;
      REALobject source = Source(width, 512, rawcompanion::kRGBA8);
      // A uniform source makes a written row all 0xEE and an untouched one all zero, so a
      // half-written row matches neither.
      for (int32_t y = 0; y < 512; ++y) std::memset(Row(source, y), 0x11, bytes);
      Probe probe(512);
      // The probe worker inverts the row before it sets the flag, so row 10 itself must come out
      // whole.
      probe.cancelRow = 10;
      ProbeJob job{};
      job.probe = &probe;
      REALobject result = base->engine->RunFilter(base, &job.header, &ProbeRows, &ProbeRowsMasked,
                                                  &Record(source), nullptr, 2, 5, 1);
      ASSERT_NE(result, nullptr);
      int32_t written = 0;
      for (int32_t y = 0; y < 512; ++y) {
        const uint8_t* row = Row(result, y);
        const bool whole = std::all_of(row, row + bytes, [](uint8_t b) { return b == 0xEE; });
        const bool none = std::all_of(row, row + bytes, [](uint8_t b) { return b == 0; });
        EXPECT_TRUE(whole || none) << "row " << y;
        written += whole ? 1 : 0;
        EXPECT_EQ(probe.hits[static_cast<size_t>(y)].load(), whole ? 1 : 0);
      }
      EXPECT_EQ(job.header.rowsDone, written);
      // With four threads, other ranges may finish a varying number of rows before they see the
      // flag, so no exact count can be expected.
      EXPECT_LT(written, 512);
      EXPECT_EQ(probe.hits[10].load(), 1);
      if (threads == 1) {
        EXPECT_EQ(written, 11) << "rows 0 to 10, then the stop";
      }
      host.Unlock(result);
      host.Unlock(source);
    }
  }
}

#if defined(__linux__)
// The pages of the destination that the system holds when the first row worker starts.
struct ResidencyJob {
  // The engine passes this header back in the range, and JobAs leads from it to the enclosing job.
  rawfx::FilterJob header;
  size_t residentAtStart;
  // A plain bool is enough because the run uses a single thread. It must start false.
  bool measured;
};

size_t ResidentPages(const uint8_t* begin, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // mincore needs a page-aligned start, so the address is rounded down. With 4096-byte pages,
  // begin 0x1010 and 8192 bytes give first 0x1000 and end 0x3010, a span of 8208 bytes that
  // touches 3 pages.
  const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(begin) + bytes;
  std::vector<unsigned char> resident((end - first + page - 1) / page);
  // A failed query must not look like zero resident pages, so it returns a value that fails the
  // expectation.
  if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return SIZE_MAX;
  return static_cast<size_t>(std::count_if(resident.begin(), resident.end(),
                                           [](unsigned char r) { return (r & 1) != 0; }));
}

int32_t ResidencyRows(rawfx::RowRange* range) {
  auto& job = rawfx::JobAs<ResidencyJob>(*range->job);
  // Only the first call may measure, because later ones would count pages that earlier rows had
  // already written.
  if (!job.measured) {
    job.measured = true;
    job.residentAtStart = ResidentPages(
        job.header.dstPixels, static_cast<size_t>(job.header.dstRowBytes) * job.header.height);
  }
  // Pixel bytes only, so row padding is neither read nor written.
  const size_t bytes = static_cast<size_t>(job.header.width) * job.header.srcPixelBytes;
  return rawfx::ForEachRow(*range, [&](int32_t, uint8_t* src, uint8_t* dst) {
    for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
  });
}

// The engine's result of an image-sized run is not cleared (nor otherwise touched) by the
// calling thread before the workers overwrite it: its pages are first written by the threads
// that write its rows. On one thread the single range measures the whole destination before
// any row is written.
TEST_F(EngineTest, ALargeResultIsFirstTouchedByItsWorkers) {
  ThreadCountScope scope(1);
  REALobject source = Source(1024, 1024, rawcompanion::kRGBA8);  // 4 MiB
  ResidencyJob job{};
  REALobject result = base->engine->RunFilter(base, &job.header, &ResidencyRows, &ResidencyRows,
                                              &Record(source), nullptr, 2, 5, 1);
  ASSERT_NE(result, nullptr);
  // The job starts zeroed, so without this check a worker that never ran would also leave
  // residentAtStart at 0.
  ASSERT_TRUE(job.measured);
  EXPECT_EQ(job.residentAtStart, 0u) << "pages of the result were touched before its rows ran";
  // A sample from the first, a middle and the last row confirms that the worker did fill the
  // result after measuring it.
  for (int32_t y : {0, 511, 1023}) {
    EXPECT_EQ(Row(result, y)[7], static_cast<uint8_t>(~Row(source, y)[7])) << "row " << y;
  }
  host.Unlock(result);
  host.Unlock(source);
}
#endif

}  // namespace
}  // namespace companion_test
