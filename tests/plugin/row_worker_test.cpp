/*
 * Tests the helper that walks a range of image rows, and the blend of a source and an effect value
 * under a mask. A RowRange refers to a FilterJob; ForEachRow derives the row pointers from the
 * job, calls back for each row it processes, marks the range finished and adds to the job's
 * rowsDone. Several ranges can share one job, so that count has to survive concurrent workers.
 */
#include "framework/row_worker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A job over a tiny 8-bit image whose worker records the rows it was given.
struct RowLog {
  rawfx::FilterJob job{};
  std::vector<int32_t> rows;
  uint8_t pixels[16 * 4] = {};

  // The job points into this object's own pixels, so a copied RowLog would still refer to the
  // original's buffer.
  RowLog() {
    job.width = 4;
    job.height = 16;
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
  // A start beyond the end counts as empty, not as -4 rows.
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
  log.job.cancelled = 1;
  // Cancelling takes effect after a row, not before it: row 2 is processed and counted, rows 3 to
  // 9 are skipped.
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
  std::vector<rawfx::RowRange> ranges(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    ranges[t] = {t * kRowsEach, (t + 1) * kRowsEach, 0, &job};
    // Bound by reference because ForEachRow writes finished into the range. The vector got its
    // full size beforehand, so its elements do not move while threads run.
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

// The results fit (m * source + (255 - m) * effect) / 256, rounded down: 128, 200, 100 gives 38300
// / 256 = 149. A mask of 0 returns the effect unchanged, where the formula would turn 17 into 16.
TEST(MaskBlend, WeightsTheSourceByTheMaskValue8) {
  const BlendCase kCases[] = {
      {0, 200, 17, 17},  {0, 255, 255, 255},   {255, 255, 0, 254}, {255, 1, 0, 0},
      {255, 100, 0, 99}, {128, 200, 100, 149}, {1, 0, 255, 253},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.m << " " << c.source << " " << c.effect);
    EXPECT_EQ(rawfx::BlendMask8(c.m, c.source, c.effect), c.expected);
  }
}

// The largest sum, 65535 * 65535 = 4294836225, fits in uint32_t but not in a signed 32-bit value;
// divided by 65536 it gives 65534.
TEST(MaskBlend, WeightsTheSourceByTheMaskValue16WithoutOverflow) {
  const BlendCase kCases[] = {
      {0, 60000, 1234, 1234}, {65535, 65535, 0, 65534}, {65535, 65535, 65535, 65534},
      {65535, 1, 0, 0},       {32768, 65535, 0, 32767}, {1, 0, 65535, 65533},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.m << " " << c.source << " " << c.effect);
    EXPECT_EQ(rawfx::BlendMask16(c.m, c.source, c.effect), c.expected);
  }
}

}  // namespace
