/*
 * Runs row workers over small in-memory images and checks which rows they visit, what they add to
 * the job's counter and which mask values they receive, then checks the blend arithmetic on its
 * own. A job carries the image and the shared rowsDone counter, while a range names the rows one
 * worker takes and reports back through finished. The masked loop fetches a row's mask handle
 * before it hands the row to the callback, and the tests prove that order by letting mask and
 * callback write to one log. Because rowsDone adds up over runs of the same job, a test that
 * reuses a job has to reset it.
 */
#include "framework/row_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/test_image.h"

namespace {

// A job over a tiny 8-bit image whose worker records the rows it was given.
struct RowLog {
  // The job points into this object's own pixels, so a copied RowLog would still refer to the
  // original's buffer.
  rawfx::FilterJob job{};
  std::vector<int32_t> rows;
  uint8_t pixels[16 * 4] = {};

  RowLog() {
    job.width = 4;
    job.height = 16;
    // Source and destination are the same buffer, so Run can expect pixels + 4 * y for both; row 3
    // starts at byte 12.
    job.srcPixels = pixels;
    job.dstPixels = pixels;
    job.srcRowBytes = 4;
    job.dstRowBytes = 4;
  }
  int32_t Run(int32_t first, int32_t end) {
    rawfx::RowRange range{first, end, 0, &job};
    int32_t result = rawfx::ForEachRow(range, [&](int32_t y, uint8_t* src, uint8_t* dst) {
      EXPECT_EQ(src, pixels + 4 * y);
      EXPECT_EQ(dst, pixels + 4 * y);
      rows.push_back(y);
    });
    EXPECT_EQ(range.finished, 1) << "finished on every way out";
    return result;
  }
};

TEST(RowWorker, EmptyRangeCountsNothingAndFinishes) {
  RowLog log;
  EXPECT_EQ(log.Run(5, 5), 0);
  // An end before the start counts as empty too, not as a negative number of rows.
  EXPECT_EQ(log.Run(7, 3), 0);
  EXPECT_TRUE(log.rows.empty());
  EXPECT_EQ(log.job.rowsDone, 0);
}

TEST(RowWorker, RunsEveryRowOfTheRangeInOrder) {
  RowLog log;
  log.Run(3, 7);
  EXPECT_EQ(log.rows, (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(log.job.rowsDone, 4);
}

TEST(RowWorker, CancelledJobStillCompletesAndCountsItsCurrentRow) {
  RowLog log;
  // The flag is set before the run, yet row 2 is still processed and counted; rows 3 to 9 are not
  // visited.
  log.job.cancelled = 1;
  log.Run(2, 10);
  EXPECT_EQ(log.rows, (std::vector<int32_t>{2}));
  EXPECT_EQ(log.job.rowsDone, 1);
}

TEST(RowWorker, ConcurrentWorkersCountEveryRow) {
  constexpr int kThreads = 8;
  constexpr int32_t kRowsEach = 2000;
  rawfx::FilterJob job{};
  std::vector<uint8_t> pixels(kThreads * kRowsEach);
  job.width = 1;
  job.height = kThreads * kRowsEach;
  job.srcPixels = job.dstPixels = pixels.data();
  job.srcRowBytes = job.dstRowBytes = 1;
  // Sized before the threads start, because each thread holds a reference to its element and a
  // reallocation would leave it dangling.
  std::vector<rawfx::RowRange> ranges(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The ranges don't overlap: thread 0 takes rows 0 to 1999, thread 1 rows 2000 to 3999. The
    // threads therefore share no pixel, but they do share rowsDone.
    ranges[t] = {t * kRowsEach, (t + 1) * kRowsEach, 0, &job};
    threads.emplace_back([&range = ranges[t]] {
      rawfx::ForEachRow(range, [](int32_t, uint8_t*, uint8_t* dst) { *dst = 1; });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(job.rowsDone, kThreads * kRowsEach);
  for (uint8_t p : pixels) ASSERT_EQ(p, 1);
}

struct BlendCase {
  uint32_t m, source, effect, expected;
};

TEST(MaskBlend, WeightsTheSourceByTheMaskValue8) {
  // For 128, 200, 100 the sum is 128 x 200 + 127 x 100 = 38300, and 38300 >> 8 is 149. Mask 0 must
  // return the effect itself, since the shift alone would turn 17 into 16.
  const BlendCase kCases[] = {
      {0, 200, 17, 17},  {0, 255, 255, 255},   {255, 255, 0, 254}, {255, 1, 0, 0},
      {255, 100, 0, 99}, {128, 200, 100, 149}, {1, 0, 255, 253},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.m << " " << c.source << " " << c.effect);
    EXPECT_EQ(rawfx::BlendMask8(c.m, c.source, c.effect), c.expected);
  }
}

TEST(MaskBlend, WeightsTheSourceByTheMaskValue16WithoutOverflow) {
  // The largest product, 65535 x 65535 = 4294836225, still fits in 32 unsigned bits but not in
  // signed ones.
  const BlendCase kCases[] = {
      {0, 60000, 1234, 1234}, {65535, 65535, 0, 65534}, {65535, 65535, 65535, 65534},
      {65535, 1, 0, 0},       {32768, 65535, 0, 32767}, {1, 0, 65535, 65533},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.m << " " << c.source << " " << c.effect);
    EXPECT_EQ(rawfx::BlendMask16(c.m, c.source, c.effect), c.expected);
  }
}

// A mask whose value at (x, y) is 10 y + x, or 1000 + 10 y + x at 16 bits, logging its row
// calls in order.
struct LoggingMask {
  rawfx_test::FakeMask mask{2, 3};
  std::vector<std::string> calls;

  LoggingMask() {
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        mask.values8[size_t(y) * 2 + x] = static_cast<uint8_t>(10 * y + x);
        mask.values16[size_t(y) * 2 + x] = static_cast<uint16_t>(1000 + 10 * y + x);
      }
    }
    mask.rowLog = &calls;
  }
};

// What a worker over a mask type sees: the row's handle from the depth's slot, fetched
// before the row is processed, and 0 everywhere when the job has no mask reader.
template <class Mask>
std::vector<uint32_t> MaskValuesSeen(rawfx::FilterJob& job, std::vector<std::string>* calls) {
  std::vector<uint32_t> seen;
  rawfx::RowRange range{1, 3, 0, &job};
  rawfx::ForEachMaskedRow<Mask>(range, [&](int32_t y, uint8_t*, uint8_t*, const auto& mask) {
    if (calls != nullptr) calls->push_back("process " + std::to_string(y));
    for (int32_t x = 0; x < 2; ++x) seen.push_back(mask(x));
  });
  EXPECT_EQ(range.finished, 1);
  EXPECT_EQ(job.rowsDone, 2);
  // Reset so that the next call on the same job can expect 2 again.
  job.rowsDone = 0;
  return seen;
}

TEST(MaskedRows, FetchEachRowHandleFirstFromTheDepthsSlots) {
  RowLog log;
  LoggingMask mask;
  log.job.maskReader = &mask.mask.reader;
  EXPECT_EQ(MaskValuesSeen<rawfx::MaskRow8>(log.job, &mask.calls),
            (std::vector<uint32_t>{10, 11, 20, 21}));
  EXPECT_EQ(mask.calls, (std::vector<std::string>{"row8 1", "process 1", "row8 2", "process 2"}));
  mask.calls.clear();
  EXPECT_EQ(MaskValuesSeen<rawfx::MaskRow16>(log.job, nullptr),
            (std::vector<uint32_t>{1010, 1011, 1020, 1021}));
  EXPECT_EQ(mask.calls, (std::vector<std::string>{"row16 1", "row16 2"}));
  EXPECT_EQ(MaskValuesSeen<rawfx::NoMask>(log.job, nullptr), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(MaskedRows, WithoutAReaderRunAsThePlainWorker) {
  RowLog log;
  EXPECT_EQ(MaskValuesSeen<rawfx::MaskRow8>(log.job, nullptr), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(MaskValuesSeen<rawfx::MaskRow16>(log.job, nullptr),
            (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(MaskBlend, TowardsTheSourceSkipsTheKeptChannel) {
  const uint8_t source8[4] = {255, 100, 0, 7};
  uint8_t pixel8[4] = {0, 0, 255, 9};
  rawfx::BlendPixelTowardsSource<uint8_t>(255, source8, pixel8, 4, 3);
  EXPECT_EQ(std::vector<int>(pixel8, pixel8 + 4), (std::vector<int>{254, 99, 0, 9}));
  uint8_t untouched[4] = {1, 2, 3, 4};
  // Index 9 lies past the four values, so no channel is exempt here and mask 0 alone must leave
  // the pixel unchanged.
  rawfx::BlendPixelTowardsSource<uint8_t>(0, source8, untouched, 4, 9);
  EXPECT_EQ(std::vector<int>(untouched, untouched + 4), (std::vector<int>{1, 2, 3, 4}));
  // 16-bit values at an odd address: the helpers keep the access defined.
  uint8_t bytes16[5] = {};
  const uint16_t source16[2] = {65535, 1};
  rawfx::Store16(bytes16 + 1, 0);
  rawfx::Store16(bytes16 + 3, 0);
  rawfx::BlendPixelTowardsSource<uint16_t>(65535, reinterpret_cast<const uint8_t*>(source16),
                                           bytes16 + 1, 2, 2);
  EXPECT_EQ(rawfx::Load16(bytes16 + 1), 65534);
  EXPECT_EQ(rawfx::Load16(bytes16 + 3), 0);
}

}  // namespace
