// Hand-made rank-order jobs over the tests' own pixel buffers, run through the workers as
// the engine would: no host, and of the companion only the engine's header fill.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "effects/rank_order/rank_order_job.h"
#include "effects/rank_order/rank_order_rows.h"
#include "framework/filter_job.h"
#include "framework/records.h"
#include "support/test_image.h"

namespace rank_order_test {

using rawfx::FilterJob;
using rawfx::RankOrderJob;
using rawfx::RawBitmapRecord;
using rawfx::RowRange;

constexpr uint8_t kNoAlpha = rawfx_test::kNoChannel;  // no kept channel

using rawfx_test::FakeMask;
using rawfx_test::FillRandom;
using rawfx_test::Image;

// A job whose header is filled as the engine fills it, and whose payload comes from the
// effect's own preparation. `alphaChannel` is the kept channel's index (kNoAlpha: none).
struct Job {
  RawBitmapRecord srcRecord{};
  RawBitmapRecord dstRecord{};
  RankOrderJob job{};

  Job(Image& src, Image& dst, int32_t rankOrderType, uint8_t alphaChannel,
      FakeMask* mask = nullptr) {
    for (auto* r : {&srcRecord, &dstRecord}) {
      Image& image = r == &srcRecord ? src : dst;
      *r = image.record();
      r->alphaIndex = alphaChannel == kNoAlpha
                          ? kNoAlpha
                          : static_cast<uint8_t>(alphaChannel * image.valueBytes);
      r->hasAlpha = alphaChannel != kNoAlpha;
    }
    rawfx::PrepareRankOrderJob(job, srcRecord, rankOrderType);
    rawcompanion::FillJobHeader(job.header, &srcRecord, &dstRecord,
                                mask != nullptr ? &mask->reader : nullptr);
  }
  Job(const Job&) = delete;

  // All rows in one range, as one worker call.
  template <class Worker>
  void Run(Worker worker) {
    RowRange range{0, job.header.height, 0, &job.header};
    EXPECT_EQ(worker(&range), 0);
    EXPECT_EQ(range.finished, 1);
    EXPECT_EQ(job.header.rowsDone, job.header.height);
  }
};

// The expected value of channel k at (x, y), computed directly from the rules: the window
// that exists around the pixel, the kept channel from its top-left pixel, and for the rank
// types half the window's count rounded up (kept inside the window) as sorted position.
inline uint32_t ExpectedValue(Image& src, int32_t x, int32_t y, int32_t k, int32_t type,
                              int32_t keep) {
  const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, src.width - 1);
  const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, src.height - 1);
  if (k == keep) return src.Get(x0, y0, k);
  std::vector<uint32_t> values;
  for (int32_t wy = y0; wy <= y1; ++wy)
    for (int32_t wx = x0; wx <= x1; ++wx) values.push_back(src.Get(wx, wy, k));
  std::sort(values.begin(), values.end());
  const int32_t n = static_cast<int32_t>(values.size());
  if (type == rawfx::kRankOrderMin) return values.front();
  if (type == rawfx::kRankOrderMax) return values.back();
  return values[std::min((n + 1) / 2, n - 1)];
}

// Which worker the engine would be given for the run.
inline rawfx::RowWorker WorkerFor(const Image& image, bool masked) {
  if (!masked) return &rawfx::RankOrderRows;
  return image.valueBytes == 1 ? &rawfx::RankOrderRowsMasked8 : &rawfx::RankOrderRowsMasked16;
}

}  // namespace rank_order_test
